/*
 * Trims words, spots tokens that mix digits and letters, and filters lines by height or by overlap
 * with rectangles. The trims return views into the caller's text, which must stay alive.
 * has_mixed_token trims each word before counting, so surrounding punctuation does not affect the
 * verdict.
 */
#include "ocr/text_helpers.hpp"

#include <cmath>

#include "ocr/text_classes.hpp"

namespace pln {
namespace {

// Removes rejected characters from both ends only; those between two kept characters stay. When
// nothing is kept, the result is an empty view.
template <class Keep>
std::string_view trim_ends(std::string_view text, Keep keep) {
  auto chars = text_chars(text);
  std::size_t first = 0, last = chars.size();
  while (first < last && !keep(chars[first].c)) ++first;
  while (last > first && !keep(chars[last - 1].c)) --last;
  if (first == last) return text.substr(0, 0);
  return text.substr(chars[first].offset, chars[last - 1].offset + chars[last - 1].size - chars[first].offset);
}

bool is_ordinal(std::string_view t, std::size_t digits, std::size_t letters) {
  if (letters != 2) return false;
  std::string lower = unicode_lower(t);
  std::string_view l = lower;
  if (!(l.ends_with("st") || l.ends_with("nd") || l.ends_with("rd") || l.ends_with("th"))) return false;
  auto chars = text_chars(t);
  if (chars.size() < digits) return false;
  // digits counts the ASCII digits of the whole token, so finding that many at the front proves
  // that none comes later. "21st" passes with 2 digits and 2 letters.
  for (std::size_t i = 0; i < digits; ++i)
    if (chars[i].c < '0' || chars[i].c > '9') return false;
  return true;
}

}  // namespace

std::string_view trim_to_word(std::string_view text) { return trim_ends(text, is_alphanumeric); }

std::string_view trim_to_word_alt(std::string_view text) {
  return trim_ends(text, [](char32_t c) { return is_alphanumeric(c) || c == U'\'' || c == U'\u2019'; });
}

void capitalize_first(std::string& out, char32_t first, std::string_view rest) {
  out += unicode_upper(first);
  out += rest;
}

bool has_mixed_token(std::string_view text) {
  for (std::string_view word : split_words(text)) {
    std::string_view t = trim_to_word(word);
    std::size_t digits = 0, letters = 0;
    for (const auto& ch : text_chars(t)) {
      digits += ch.c >= '0' && ch.c <= '9';
      letters += is_letter(ch.c);
    }
    // "B52" has two digits and one letter, so it is mixed. Digits of other scripts are not counted
    // here, while letters of any script are.
    if (digits > 0 && letters > 0 && !is_ordinal(t, digits, letters)) return true;
  }
  return false;
}

void drop_small_lines(std::vector<OcrLine>& lines, double ref_h) {
  // Written as a negated >= so that a NaN height counts as too small.
  std::erase_if(lines, [&](const OcrLine& line) { return !(line.h >= 0.6 * ref_h) && count_letters(line.text) > 0; });
}

std::vector<OcrLine> collect_line_boxes(std::vector<OcrLine> lines, std::span<const OcrRect> rects) {
  std::erase_if(lines, [&](const OcrLine& line) {
    // Each rectangle is judged alone: two that cover 40% each do not remove a line.
    for (const auto& r : rects) {
      double ox = min_number(r.x + r.w, line.x + line.w) - max_number(r.x, line.x);
      double oy = min_number(r.y + r.h, line.y + line.h) - max_number(r.y, line.y);
      // Both overlaps must be positive before multiplying, because two negative gaps would give a
      // positive area. The strict > keeps a line that is exactly half covered.
      if (ox > 0 && oy > 0 && ox * oy > 0.5 * line.w * line.h) return true;
    }
    return false;
  });
  return lines;
}

}  // namespace pln
