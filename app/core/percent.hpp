// Percent-encoding of URL parts and form values.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pln {

// Every byte other than A-Z a-z 0-9 and those in `keep` as %XX (upper-case hex); with `space_as_plus`
// a space as "+" (form values).
std::string percent_encode(std::string_view text, std::string_view keep = "-._~", bool space_as_plus = false);

// Name and value pairs of a query string, in the order they are sent; a name may repeat ("manga[]").
using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// "?a=1&b=x+y" in the form encoding (a space as "+", every byte but A-Z a-z 0-9 "-_.*" escaped); empty
// for no pairs.
std::string form_query(const QueryPairs& pairs);

struct PercentDecoding {
  bool plus_is_space = false;  // form values
  bool keep_broken = false;    // a "%" without two hex digits stays as it is, instead of failing
};

// None for a broken escape (unless kept).
std::optional<std::string> percent_decode(std::string_view text, PercentDecoding how = {});

}  // namespace pln
