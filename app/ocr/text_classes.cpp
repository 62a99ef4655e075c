/*
 * Decodes UTF-8 into code points with byte offsets and classifies them with ICU. text_chars is the
 * base: the splitter, the trimmer and the counters walk its result, and the first two use the
 * offsets to cut views out of the original bytes. Those views own nothing, so the text must
 * outlive them.
 */
#include "ocr/text_classes.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace pln {

bool is_letter(char32_t c) {
  // No code point between "z" and U+00AA is Alphabetic, so the bound only saves the table lookup.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= 0xAA && u_hasBinaryProperty(UChar32(c), UCHAR_ALPHABETIC));
}

bool is_alphanumeric(char32_t c) {
  // The mask takes in decimal digits, letter numbers and other numbers, so ½ and ² count as well
  // as digits of other scripts.
  return is_letter(c) || (c >= '0' && c <= '9') || (c >= 0xB2 && (U_GET_GC_MASK(UChar32(c)) & U_GC_N_MASK) != 0);
}

bool is_lower_letter(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 0xAA && u_hasBinaryProperty(UChar32(c), UCHAR_LOWERCASE));
}

bool is_upper_letter(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && u_hasBinaryProperty(UChar32(c), UCHAR_UPPERCASE));
}

bool is_white_space(char32_t c) { return u_hasBinaryProperty(UChar32(c), UCHAR_WHITE_SPACE); }

std::vector<TextChar> text_chars(std::string_view text) {
  std::vector<TextChar> out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  // ICU indexes with int32_t, so the text's byte count must fit in one.
  int32_t length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    int32_t start = i;
    UChar32 c = 0;
    // Moves i past one character, or past one ill-formed piece and makes c negative. The loop
    // therefore advances on bad bytes too, and the recorded size is that of the original bytes,
    // not of U+FFFD.
    U8_NEXT(s, i, length, c);
    out.push_back(TextChar{c < 0 ? U'\uFFFD' : char32_t(c), std::size_t(start), std::size_t(i - start)});
  }
  return out;
}

std::u32string to_u32(std::string_view text) {
  std::u32string out;
  for (const auto& ch : text_chars(text)) out.push_back(ch.c);
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  char buffer[U8_MAX_LENGTH];
  int32_t n = 0;
  UBool error = false;
  U8_APPEND(reinterpret_cast<std::uint8_t*>(buffer), n, U8_MAX_LENGTH, UChar32(c), error);
  // Surrogates and values above U+10FFFF cannot be encoded. The recursion ends after one step
  // because U+FFFD can.
  if (error) return append_utf8(out, U'\uFFFD');
  out.append(buffer, std::size_t(n));
}

std::string to_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  // npos means that no word is open; the word still open at the end of the text is added after the
  // loop.
  std::size_t start = std::string_view::npos;
  for (const auto& ch : text_chars(text)) {
    if (is_white_space(ch.c)) {
      if (start != std::string_view::npos) words.push_back(text.substr(start, ch.offset - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = ch.offset;
    }
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

std::string_view trim_white_space(std::string_view text) {
  auto chars = text_chars(text);
  std::size_t first = 0, last = chars.size();
  while (first < last && is_white_space(chars[first].c)) ++first;
  while (last > first && is_white_space(chars[last - 1].c)) --last;
  if (first == last) return text.substr(0, 0);
  // Cuts by byte offset because white space may take several bytes: U+3000 takes three.
  return text.substr(chars[first].offset, chars[last - 1].offset + chars[last - 1].size - chars[first].offset);
}

std::string unicode_lower(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

std::string unicode_upper(char32_t c) {
  std::string out;
  icu::UnicodeString(UChar32(c)).toUpper(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

std::size_t count_letters(std::string_view text) {
  std::size_t n = 0;
  for (const auto& ch : text_chars(text)) n += is_letter(ch.c);
  return n;
}

bool mostly_lowercase(std::string_view text) {
  std::size_t letters = 0, lower = 0;
  for (const auto& ch : text_chars(text)) {
    letters += is_letter(ch.c);
    lower += is_lower_letter(ch.c);
  }
  // Exactly half is not enough: "Ab" gives 2 × 1 > 2, which is false. Letters of scripts without
  // case count only in the total, so purely Japanese text gives false.
  return letters > 0 && 2 * lower > letters;
}

}  // namespace pln
