// Reading request targets: the routed path, path segments and query values.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace pln {

// The target cut at its first "?" or "#", every trailing "/" removed ("/" gives the empty path).
std::string_view normalised_path(std::string_view target);

// Percent escapes decoded ("%" without two hex digits stays), "+" read as a space, then invalid UTF-8
// replaced by U+FFFD.
std::string decode_path_segment(std::string_view text);

// An unsigned 64-bit decimal: an optional "+", then digits only, within range.
std::optional<std::uint64_t> parse_u64(std::string_view text);

}  // namespace pln
