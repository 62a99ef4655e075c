// Percent-encoding of URL parts and form values.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace pln {

// Every byte other than A-Z a-z 0-9 and those in `keep` as %XX (upper-case hex); with `space_as_plus`
// a space as "+" (form values).
std::string percent_encode(std::string_view text, std::string_view keep = "-._~", bool space_as_plus = false);

struct PercentDecoding {
  bool plus_is_space = false;  // form values
  bool keep_broken = false;    // a "%" without two hex digits stays as it is, instead of failing
};

// None for a broken escape (unless kept).
std::optional<std::string> percent_decode(std::string_view text, PercentDecoding how = {});

}  // namespace pln
