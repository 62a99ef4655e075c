// Reading request targets: path segments and query values.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace pln {

// Percent escapes decoded ("%" without two hex digits stays), "+" read as a space, then invalid UTF-8
// replaced by U+FFFD.
std::string decode_path_segment(std::string_view text);

// An unsigned 64-bit decimal: an optional "+", then digits only, within range.
std::optional<std::uint64_t> parse_u64(std::string_view text);

}  // namespace pln
