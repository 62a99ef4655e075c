// QR codes of the catalogue address, drawn as SVG for the sharing settings.
#pragma once
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace pln {

// Level M, the smallest version and modes that fit; a 4-module quiet zone and modules of
// max(1, ceil(180 / (n + 8))) pixels. "data too long" when the text exceeds the largest symbol.
Result<std::string> qr_svg(std::string_view text);

}  // namespace pln
