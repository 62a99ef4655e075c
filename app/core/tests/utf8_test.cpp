/*
 * Runs one table of byte strings through the lossy conversion and the validity check: valid text
 * must come back unchanged, and broken bytes must turn into U+FFFD.
 */
#include <gtest/gtest.h>

#include "core/utf8.hpp"

namespace pln {
namespace {

TEST(Utf8, ValidityAndReplacement) {
  const std::string R = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"\xF0\x9F\x93\x96", "\xF0\x9F\x93\x96"},
      {"a\xFF"
       "b",
       "a" + R + "b"},
      {"\xC3", R},      // cut short
      {"\xE2\x82", R},  // one maximal subpart, one replacement
      {"\xE2\x82"
       "a",
       R + "a"},
      {"\xC0\xAF", R + R},                  // overlong
      {"\xED\xA0\x80", R + R + R},          // surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},  // above U+10FFFF
      {"\x80\x80", R + R},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(lossy_utf8(in), out);
    // Input is valid exactly when nothing had to be replaced, so the table needs no column for it.
    EXPECT_EQ(is_valid_utf8(in), in == out);
  }
}

}  // namespace
}  // namespace pln
