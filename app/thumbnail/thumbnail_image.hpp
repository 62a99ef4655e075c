// A cover's bytes made into a file-manager thumbnail: decoded by signature and stood upright, shrunk to fit
// the requested square (never enlarged), and marked with the program's icon in the bottom-right corner over
// a soft drop shadow.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/result.hpp"
#include "image/image.hpp"

namespace pln {

struct Thumbnail {
  Image image;         // RGBA, not premultiplied
  bool alpha = false;  // some pixel is not opaque: the thumbnail keeps its alpha channel
};

// Fails on bytes that do not decode (AVIF, HEIC and TIFF among them), a size of 0 and an image with an
// empty side.
Result<Thumbnail> render_thumbnail(std::string_view cover, std::uint32_t size);

// The size an image of width × height takes in a square of side `size`: unchanged when it fits, else
// scaled by the tighter ratio and rounded, no side below 1.
ImageSize thumbnail_size(ImageSize image, std::uint32_t size);

// Where the badge goes on an image whose shorter side is `shorter`; none below 48 pixels.
struct BadgeGeometry {
  std::uint32_t side = 0;    // of the icon
  std::int64_t margin = 0;   // from the right and bottom edges to the icon
  float sigma = 0;           // of the shadow's blur
  std::uint32_t pad = 0;     // of the shadow canvas around the icon
  std::uint32_t canvas = 0;  // side of the shadow canvas
  std::int64_t drop = 0;     // of the shadow below the icon
};
std::optional<BadgeGeometry> badge_geometry(std::uint32_t shorter);

// The program's icon as a 256 × 256 RGBA PNG, rendered from its SVG when the program was built.
std::string_view badge_png();

// The image with four channels; an RGB image becomes opaque RGBA.
Image as_rgba(Image image);

// Draws the badge made from `icon_png` onto an RGBA image; leaves the image as it was when it is too small
// or the icon does not decode.
void draw_badge(Image& rgba, std::string_view icon_png = badge_png());

}  // namespace pln
