// Unicode case mapping from the system's character tables, for orders that ignore letter case.
#pragma once
#include <string>
#include <string_view>

namespace pln {

// Full Unicode lower-casing of UTF-8 text (one letter may become several); text that is not valid
// UTF-8 comes back unchanged.
std::string unicode_lowercase(std::string_view text);

}  // namespace pln
