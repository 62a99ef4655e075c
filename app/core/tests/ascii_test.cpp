#include "core/ascii.hpp"

#include <gtest/gtest.h>

namespace pln {
namespace {

TEST(Ascii, OnlyAsciiLettersChangeCase) {
  // UTF-8 bytes pass through: "É" is C3 89 and must not become anything else.
  EXPECT_EQ(ascii_lower("CBZ.Zip \xC3\x89t\xC3\xA9 [Z]@`{"), "cbz.zip \xC3\x89t\xC3\xA9 [z]@`{");
  EXPECT_EQ(ascii_upper('a'), 'A');
  EXPECT_EQ(ascii_upper('{'), '{');
  EXPECT_TRUE(ascii_iequals("Thumbs.DB", "thumbs.db"));
  EXPECT_FALSE(ascii_iequals("thumbs.db", "thumbs.db "));
  EXPECT_FALSE(ascii_iequals("\xC3\x89", "\xC3\xA9"));
  EXPECT_TRUE(ascii_alnum('7') && ascii_alnum('q') && ascii_alnum('Q'));
  EXPECT_FALSE(ascii_alnum('_') || ascii_alnum('\xC3') || ascii_digit('a') || ascii_alpha('5'));
}

}  // namespace
}  // namespace pln
