// The natural order of names: page2 before page10.
#pragma once
#include <compare>
#include <string_view>

namespace pln {

// Digit runs compare as numbers (leading zeros ignored), ASCII letters without case, other bytes as they
// are (which for UTF-8 is the order of code points); a name that is a prefix of another comes first:
// page2 < page10, "Page 3" == "page 03".
std::strong_ordering natural_cmp(std::string_view a, std::string_view b);

}  // namespace pln
