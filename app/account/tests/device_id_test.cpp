/*
 * Checks the device id at two levels: device_id_of on literal texts, then device_id on a temporary
 * file named through PAGELIN_MACHINE_ID_FILE. Both compare with kBare, the id of one undecorated
 * 32-digit text, so no expected digest is spelled out.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "account/device_id.hpp"
#include "platform/testing/scoped_env.hpp"

namespace pln {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

const std::string kBare = device_id_of("0123456789abcdef0123456789abcdef");

TEST(DeviceId, IsTheDigestOfTheTrimmedTextOrEmpty) {
  EXPECT_TRUE(std::regex_match(kBare, std::regex("[0-9a-f]{64}"))) << kBare;
  struct Case {
    const char* name;
    std::string text;
    bool same_as_bare;  // else empty
  };
  // Texts with NULs give their length, since a plain literal would end at the first NUL: 35 is 32
  // digits, a line break and two NULs; 17 is eight digits, a NUL and eight more.
  const Case cases[] = {
      {"line break after it", "0123456789abcdef0123456789abcdef\n", true},
      {"spaces, tabs and breaks around it", " \t0123456789abcdef0123456789abcdef \r\n", true},
      {"Unicode spaces around it", "\u00a00123456789abcdef0123456789abcdef\u2003", true},
      {"trailing NULs", std::string("0123456789abcdef0123456789abcdef\n\0\0", 35), true},
      {"empty", "", false},
      {"white space only", " \n\t", false},
      {"a NUL inside",
       std::string("01234567\0"
                   "89abcdef",
                   17),
       false},
      {"not UTF-8", "0123\xff\xfe", false},
  };
  for (const Case& c : cases) EXPECT_EQ(device_id_of(c.text), c.same_as_bare ? kBare : "") << c.name;
  // No case folding: another machine id is another device.
  EXPECT_NE(device_id_of("0123456789ABCDEF0123456789ABCDEF"), kBare);
  EXPECT_NE(device_id_of("0123456789abcdef0123456789abcdee"), kBare);
}

TEST(DeviceId, ReadsTheMachineIdFile) {
  TempDir dir;
  const auto file = dir / "machine-id";
  { std::ofstream(file) << " 0123456789abcdef0123456789abcdef\n"; }
  ScopedEnv env("PAGELIN_MACHINE_ID_FILE", file.string());
  EXPECT_EQ(device_id(), kBare);
  EXPECT_EQ(device_id(), kBare);  // the same on every call
  { std::ofstream(file, std::ios::trunc) << ""; }
  EXPECT_EQ(device_id(), "");
  // Set over the earlier value while that ScopedEnv still lives; as locals they are destroyed in
  // reverse order.
  ScopedEnv missing("PAGELIN_MACHINE_ID_FILE", (dir / "none").string());
  EXPECT_EQ(device_id(), "");
  // A path that exists but is a folder gives no id either.
  ScopedEnv folder("PAGELIN_MACHINE_ID_FILE", dir.path().string());
  EXPECT_EQ(device_id(), "");
}

}  // namespace
}  // namespace pln
