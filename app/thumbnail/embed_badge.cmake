# Writes the badge PNG that rsvg-convert drew as a C++ source: cmake -DPNG=… -DOUT=… -P embed_badge.cmake
file(READ ${PNG} bytes HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
file(WRITE ${OUT} "// Generated from app/web/public/pagelin.svg by rsvg-convert.
#include \"thumbnail/thumbnail_image.hpp\"
namespace pln {
namespace {
const unsigned char kBadge[] = {${bytes}};
}  // namespace
std::string_view badge_png() { return {reinterpret_cast<const char*>(kBadge), sizeof kBadge}; }
}  // namespace pln
")
