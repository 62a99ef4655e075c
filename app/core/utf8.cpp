/*
 * Checks bytes for valid UTF-8, repairs them, and cuts text at character boundaries. The check and
 * the repair walk the input with one sequence measurer, so they agree on what is valid. The two
 * cutting functions step with next_code_point instead and return views into the caller's buffer,
 * which must outlive the result.
 */
#include "core/utf8.hpp"

#include <algorithm>

#include "core/unicode_space.hpp"

namespace pln {
namespace {

// Length of the valid sequence starting at i, or the length of the maximal invalid subpart (as a
// negative number, at least 1 byte) so that decoders agree on where replacements go.
int sequence_length(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return 1;
  int need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;  // no overlong forms
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return -1;
  }
  // Only the first continuation byte has the narrowed range lo to hi; later ones take 80 to BF. E2
  // 82 41 fails at k = 2 and gives -2, so 41 is read afresh as a letter. ED A0 80 fails at k = 1
  // and gives -1.
  for (int k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return -k;
    unsigned char t = b(i + k);
    unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (t < l || t > h) return -k;
  }
  return need + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    int n = sequence_length(s, i);
    if (n < 0) return false;
    i += static_cast<std::size_t>(n);
  }
  return true;
}

std::string lossy_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    int n = sequence_length(s, i);
    if (n > 0) {
      out.append(s.substr(i, static_cast<std::size_t>(n)));
      i += static_cast<std::size_t>(n);
    } else {
      out.append("\xEF\xBF\xBD");
      i += static_cast<std::size_t>(-n);
    }
  }
  return out;
}

std::string_view first_characters(std::string_view text, std::size_t n) {
  std::size_t at = 0;
  for (std::size_t count = 0; at < text.size() && count < n; ++count) {
    std::size_t length = 1;
    next_code_point(text.substr(at), length);
    // A step of at least one byte keeps the loop moving.
    at += std::max<std::size_t>(length, 1);
  }
  return text.substr(0, std::min(at, text.size()));
}

std::string_view first_bytes_whole(std::string_view text, std::size_t bytes) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t length = 1;
    next_code_point(text.substr(at), length);
    length = std::max<std::size_t>(length, 1);
    // With "aé" and a limit of 2, the second character would end at byte 3, so the result is "a".
    if (at + length > bytes) break;
    at += length;
  }
  return text.substr(0, at);
}

}  // namespace pln
