// UTF-8 checks for names that come from the file system or from archives, where any bytes may occur.
#pragma once
#include <string>
#include <string_view>

namespace pln {

bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 text, each maximal invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// The start of valid UTF-8 text: its first `n` characters, or the most whole characters that fit in
// `bytes` bytes.
std::string_view first_characters(std::string_view text, std::size_t n);
std::string_view first_bytes_whole(std::string_view text, std::size_t bytes);

}  // namespace pln
