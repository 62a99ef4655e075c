/*
 * Walks a text by code points and cuts it into trimmed views of that same text, so the text must
 * outlive the result.
 */
#include "engines/offline_mt/runner/sentences.hpp"

#include "core/unicode_space.hpp"

namespace pln::marian {
namespace {

bool ends_sentence(char32_t c) {
  return c == U'.' || c == U'!' || c == U'?' || c == U'…' || c == U'。' || c == U'！' || c == U'？';
}

bool is_line_break(char32_t c) {
  return c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

}  // namespace

std::vector<std::string_view> split_sentences(std::string_view text) {
  std::vector<std::string_view> out;
  auto keep = [&](std::string_view s) {
    s = trim_unicode_space(s);
    if (!s.empty()) out.push_back(s);
  };
  std::size_t start = 0, at = 0;
  char32_t previous = 0;
  while (at < text.size()) {
    std::size_t length = 0;
    char32_t c = next_code_point(text.substr(at), length);
    if (is_line_break(c)) {
      keep(text.substr(start, at - start));
      start = at + length;
    } else if (ends_sentence(previous) && is_unicode_white_space(c)) {
      // Remembering one code point is enough: "3.14" stays whole because no white space follows
      // the dot. The space itself opens the next piece and is trimmed by keep.
      keep(text.substr(start, at - start));
      start = at;
    }
    previous = c;
    at += length;
  }
  keep(text.substr(start));
  return out;
}

}  // namespace pln::marian
