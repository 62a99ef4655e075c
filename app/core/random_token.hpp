// Unguessable names for one run: the command channel's token, the music stream's path.
#pragma once
#include <string>

namespace pln {

// 32 random bytes from the system's source as 64 hexadecimal digits.
std::string random_token();

}  // namespace pln
