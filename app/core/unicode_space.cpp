/*
 * Decodes UTF-8 one code point at a time, and on that builds splitting text into code points and
 * trimming Unicode white space from both ends. A malformed sequence is no error: the decoder hands
 * back its first byte as the value with length 1, so a caller that steps by the length still moves
 * on.
 */
#include "core/unicode_space.hpp"

namespace pln {

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The view must not be empty, since its first byte is read without a check.
char32_t next_code_point(std::string_view t, std::size_t& length) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(t[i]); };
  const unsigned char b = byte(0);
  std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || n > t.size()) {
    length = 1;
    return b;
  }
  // The lead byte gives its low bits and each later byte adds six: E3 80 80 goes from 3 to C0 to
  // 3000, the ideographic space.
  char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t i = 1; i < n; ++i) {
    if ((byte(i) & 0xC0) != 0x80) {
      length = 1;
      return b;
    }
    c = (c << 6) | (byte(i) & 0x3F);
  }
  length = n;
  return c;
}

std::u32string code_points(std::string_view text) {
  std::u32string out;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = 1;
    out.push_back(next_code_point(text.substr(at), length));
    at += length;
  }
  return out;
}

// The result is a view into the caller's text and lives no longer than it.
std::string_view trim_unicode_space(std::string_view text) {
  for (;;) {
    if (text.empty()) return text;
    std::size_t len = 0;
    if (!is_unicode_white_space(next_code_point(text, len))) break;
    text.remove_prefix(len);
  }
  for (;;) {
    if (text.empty()) return text;
    // Back up to the start of the last code point.
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t len = 0;
    char32_t c = next_code_point(text.substr(start), len);
    // A decode that stops short of the end did not take in the last byte, so nothing more is cut
    // off.
    if (start + len != text.size() || !is_unicode_white_space(c)) break;
    text.remove_suffix(len);
  }
  return text;
}

}  // namespace pln
