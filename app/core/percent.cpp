/*
 * Encodes and decodes byte by byte, with no check that the bytes form UTF-8. Names and values both
 * pass through percent_encode in form_query, so an "&" or "=" inside them cannot split a pair.
 */
#include "core/percent.hpp"

#include "core/ascii.hpp"
#include "core/hex.hpp"

namespace pln {

std::string percent_encode(std::string_view text, std::string_view keep, bool space_as_plus) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (ascii_alnum(c) || (c != '\0' && keep.find(c) != std::string_view::npos)) {
      out += c;
    } else if (c == ' ' && space_as_plus) {
      out += '+';
    } else {
      // Unsigned, because a negative char would give a negative index into kHex; byte 0xE9 becomes
      // "%E9".
      const auto b = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

std::string form_query(const QueryPairs& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    out += out.empty() ? '?' : '&';
    out += percent_encode(name, "-_.*", true);
    out += '=';
    out += percent_encode(value, "-_.*", true);
  }
  return out;
}

std::optional<std::string> percent_decode(std::string_view text, PercentDecoding how) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // Both digits must lie inside the text: in "%41" i + 2 is 2 and the size 3, giving 4 * 16 +
      // 1 = 65, "A".
      const int hi = i + 2 < text.size() ? hex_digit(text[i + 1]) : -1;
      const int lo = i + 2 < text.size() ? hex_digit(text[i + 2]) : -1;
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
      if (!how.keep_broken) return std::nullopt;
    }
    out += c == '+' && how.plus_is_space ? ' ' : c;
  }
  return out;
}

}  // namespace pln
