// UTF-8 checks shared by the archive code.
#pragma once
#include <string>
#include <string_view>

namespace pln {

bool is_valid_utf8(std::string_view s);
// Each maximal invalid sequence becomes U+FFFD.
std::string utf8_lossy(std::string_view s);

}  // namespace pln
