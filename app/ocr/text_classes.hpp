// The character classes and case mappings of recognised text, decided per Unicode scalar value from
// ICU's tables. Bytes that are not UTF-8 read as U+FFFD, which belongs to no class.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace pln {

bool is_letter(char32_t c);        // ASCII letters; Alphabetic at or above U+00AA
bool is_alphanumeric(char32_t c);  // letters, ASCII digits; Numeric at or above U+00B2
bool is_lower_letter(char32_t c);  // a-z; Lowercase at or above U+00AA
bool is_upper_letter(char32_t c);  // A-Z; Uppercase at or above U+00C0
bool is_white_space(char32_t c);   // White_Space

// One decoded character and the bytes it took in the text.
struct TextChar {
  char32_t c;
  std::size_t offset;
  std::size_t size;
};
std::vector<TextChar> text_chars(std::string_view text);
std::u32string to_u32(std::string_view text);
std::string to_utf8(std::u32string_view text);
void append_utf8(std::string& out, char32_t c);

// The text's words: maximal runs of characters that are not white space.
std::vector<std::string_view> split_words(std::string_view text);
// Without white space at both ends.
std::string_view trim_white_space(std::string_view text);

// Full case mappings (one character may become several).
std::string unicode_lower(std::string_view text);
std::string unicode_upper(char32_t c);

std::size_t count_letters(std::string_view text);
// More than half of the letters are lower-case; false without letters.
bool mostly_lowercase(std::string_view text);

}  // namespace pln
