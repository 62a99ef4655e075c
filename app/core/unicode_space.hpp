// Unicode White_Space: what user-typed names and numbers are trimmed of.
#pragma once
#include <string>
#include <string_view>

namespace pln {

bool is_unicode_white_space(char32_t c);

// One code point from the front of valid UTF-8 text; `length` gets its byte count. Invalid bytes read as
// themselves, one byte each.
char32_t next_code_point(std::string_view text, std::size_t& length);

// The text's code points, read as next_code_point reads them.
std::u32string code_points(std::string_view text);

// The text without leading and trailing White_Space code points.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace pln
