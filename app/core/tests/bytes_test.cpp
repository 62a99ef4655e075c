/*
 * Pins the byte order of the fixed-width readers and appenders: the first test reads a
 * hand-written buffer at several offsets, the second appends values of different widths to one
 * string and reads each back where the widths before it add up to.
 */
#include "core/bytes.hpp"

#include <gtest/gtest.h>

#include <string>

namespace pln {
namespace {

TEST(Bytes, ReadsBothOrdersAtAnOffset) {
  // The length is given because the leading NUL would otherwise end the string at once.
  const std::string b("\x00\x01\x02\x03\x04\x05\x06\x07\x08\xFF", 10);
  struct Case {
    std::uint64_t got, want;
  };
  for (auto [got, want] :
       {Case{read_le16(b, 1), 0x0201}, Case{read_le32(b, 0), 0x03020100}, Case{read_le64(b, 1), 0x0807060504030201},
        Case{read_le(b, 8, 2), 0xFF08}, Case{read_be16(b, 8), 0x08FF}, Case{read_be32(b, 6), 0x060708FF}})
    EXPECT_EQ(got, want);
}

TEST(Bytes, AppendedValuesReadBack) {
  std::string s;
  append_le16(s, 0xBEEF);
  append_le32(s, 0xDEADBEEF);
  append_le64(s, 0x0123456789ABCDEF);
  append_be32(s, 0xCAFEF00D);
  append_le(s, 0x123456, 3);
  ASSERT_EQ(s.size(), 2u + 4 + 8 + 4 + 3);
  EXPECT_EQ(read_le16(s, 0), 0xBEEF);
  EXPECT_EQ(read_le32(s, 2), 0xDEADBEEFu);
  EXPECT_EQ(read_le64(s, 6), 0x0123456789ABCDEFu);
  EXPECT_EQ(read_be32(s, 14), 0xCAFEF00Du);
  EXPECT_EQ(read_le(s, 18, 3), 0x123456u);
  EXPECT_EQ(s.substr(0, 2), "\xEF\xBE");  // least significant first
}

}  // namespace
}  // namespace pln
