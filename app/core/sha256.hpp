// The SHA-256 digest of a text as 64 lower-case hexadecimal digits: the names of cache folders and files.
#pragma once
#include <string>
#include <string_view>

namespace pln {

std::string sha256_hex(std::string_view text);

}  // namespace pln
