// The codecs: percent-encoding, hexadecimal digits and base64 in its two alphabets.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/base64.hpp"
#include "core/hex.hpp"
#include "core/percent.hpp"

namespace pln {
namespace {

// Text is escaped byte by byte: "é" is C3 A9 and gives %C3%A9, in upper-case digits. Letters and
// digits pass without being listed in keep, and "%" is itself escaped so that decoding can undo
// it.
TEST(Percent, EncodesAllButTheKeptBytes) {
  struct Case {
    std::string text, keep;
    bool plus;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"Vol 1#2+/%~-._\xc3\xa9", "-._~", false, "Vol%201%232%2B%2F%25~-._%C3%A9"},
      {"a b*c/d", "-_.*", true, "a+b*c%2Fd"},            // a form value
      {"/x y/~z", "/-._~", false, "/x%20y/~z"},          // a path
      {"a.b", "", false, "a%2Eb"},                       // nothing kept but letters and digits
      {std::string("a\0b", 3), "-._~", false, "a%00b"},  // a NUL byte is never kept
  };
  for (const auto& c : cases) EXPECT_EQ(percent_encode(c.text, c.keep, c.plus), c.want) << c.text;
}

TEST(Percent, DecodesStrictlyOrKeepsBrokenEscapes) {
  struct Case {
    std::string text;
    std::optional<std::string> strict;
    std::string lenient_form;  // broken escapes kept, "+" a space
  };
  // In "%%41" the first "%" is not followed by two hexadecimal digits: strict decoding refuses the
  // whole text, while lenient decoding keeps that one byte and goes on right after it, where %41
  // gives "A".
  const std::vector<Case> cases = {
      {"", "", ""},
      {"a%20b+c", "a b+c", "a b c"},
      {"%C3%a9", "\xc3\xa9", "\xc3\xa9"},
      {"100%", std::nullopt, "100%"},
      {"%4", std::nullopt, "%4"},
      {"%zz1", std::nullopt, "%zz1"},
      {"%%41", std::nullopt, "%A"},
      {"%00", std::string(1, '\0'), std::string(1, '\0')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(percent_decode(c.text), c.strict) << c.text;
    EXPECT_EQ(percent_decode(c.text, {.plus_is_space = true, .keep_broken = true}), c.lenient_form) << c.text;
  }
  const std::string all = [] {
    std::string s;
    for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
    return s;
  }();
  EXPECT_EQ(percent_decode(percent_encode(all)), all);
  // With plus set, a space is written as "+" and a real "+" as %2B, so the decoder can turn each
  // "+" into a space without loss.
  EXPECT_EQ(percent_decode(percent_encode(all, "", true), {.plus_is_space = true}), all);
}

TEST(Hex, DigitsBothWays) {
  EXPECT_EQ(hex_encode(std::string("\x00\x0f\xa5\xff", 4)), "000fa5ff");
  EXPECT_EQ(hex_encode(""), "");
  // Both letter cases count as digits; "/" sits just before "0" and "g" just after "f", so they
  // catch a range check that is off by one.
  for (auto [c, v] : std::vector<std::pair<char, int>>{{'0', 0}, {'9', 9}, {'a', 10}, {'F', 15}, {'g', -1}, {'/', -1}})
    EXPECT_EQ(hex_digit(c), v) << c;
}

// One byte string has one accepted text. "k" is 100100 and "l" is 100101: after "aG" both carry
// the same four bits of "hi", and the two bits left over must be zero, so "aGk=" decodes and
// "aGl=" is refused.
TEST(Base64, StandardIsPaddedAndStrict) {
  struct Case {
    std::string text;
    std::optional<std::string> bytes;
  } cases[] = {
      {"", ""},
      {"aGk=", "hi"},
      {"aA==", "h"},
      {"aGlt", "him"},
      {"aGk", std::nullopt},       // padding missing
      {"aGl=", std::nullopt},      // unused bits set
      {"aB==", std::nullopt},      // unused bits set
      {"a===", std::nullopt},      // too much padding
      {"aGk=aGk=", std::nullopt},  // padding inside
      {"aG k=", std::nullopt},     // white space
      {"aGk=\n", std::nullopt},    // line end
      {"-_-_", std::nullopt},      // the URL alphabet
      {"====", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(base64_decode(c.text), c.bytes) << c.text;
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // Lengths 256 down to 251 cover each remainder by three, so endings with no, one and two padding
  // signs all occur.
  for (std::size_t n = 0; n < 6; ++n) EXPECT_EQ(base64_decode(base64_encode(all.substr(n))), all.substr(n));
}

TEST(Base64, UrlSafeIsUnpaddedAndStrict) {
  const std::string all = [] {
    std::string s;
    for (int i = 0; i < 256; ++i) s += char(i);
    return s;
  }();
  // Lengths 0 to 6 again cover each remainder by three, here with the empty text included.
  for (std::size_t n = 0; n <= 6; ++n)
    EXPECT_EQ(base64url_decode(base64url_encode(all.substr(250, n))), all.substr(250, n));
  EXPECT_EQ(base64url_decode(base64url_encode(all)), all);
  // FB FF splits into 111110, 111111 and 1111 filled up with 00, which is 62, 63 and 60, or "-",
  // "_" and "8". A final "9" is 61 and would set a filler bit, so the table below expects it to be
  // refused.
  EXPECT_EQ(base64url_encode("\xfb\xff"), "-_8");
  struct Case {
    const char* text;
    std::optional<std::string> decoded;
  };
  for (const auto& c : std::vector<Case>{{"", ""},
                                         {"-_8", "\xfb\xff"},
                                         {"-_8=", std::nullopt},  // padding
                                         {"+/8", std::nullopt},   // the standard alphabet
                                         {"-_9", std::nullopt},   // non-zero leftover bits
                                         {"QQ", "A"},
                                         {"QR", std::nullopt},
                                         {"Q", std::nullopt},  // impossible length
                                         {"QUJD", "ABC"},
                                         {"QU JD", std::nullopt},
                                         {"QU%4A", std::nullopt}})
    EXPECT_EQ(base64url_decode(c.text), c.decoded) << c.text;
}

}  // namespace
}  // namespace pln
