/*
 * Turns the bytes of one cover into a thumbnail that fits a square of the given size, with a badge
 * in it. render_thumbnail leads the way: decode, turn upright, shrink, widen to four channels,
 * draw the badge, then settle whether the result counts as transparent. thumbnail_size serves both
 * the choice of decode scale and the final fit, so the two agree.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "image/resample.hpp"
#include "thumbnail/thumbnail_image.hpp"

namespace pln {

namespace {

bool has_transparency(const Image& image) {
  if (image.channels != 4) return false;
  for (std::size_t i = 3; i < image.pixels.size(); i += 4)
    if (image.pixels[i] != 255) return true;
  return false;
}

// Rounds to the nearest pixel but never down to 0: a side of 10 scaled by 0.01 is 0.1, rounds to 0
// and is raised to 1.
std::uint32_t scaled_side(double scale, std::uint32_t side) {
  const double v = std::round(scale * side);
  return std::max<std::uint32_t>(1,
                                 std::uint32_t(std::clamp(v, 0.0, double(std::numeric_limits<std::uint32_t>::max()))));
}

}  // namespace

Image as_rgba(Image image) {
  if (image.channels == 4) return image;
  Image out{image.width, image.height, 4, {}};
  out.pixels.resize(std::size_t(image.width) * image.height * 4);
  // Reads three bytes for each four written, so a picture without four channels must have exactly
  // three.
  for (std::size_t i = 0, o = 0; o < out.pixels.size(); i += 3, o += 4) {
    out.pixels[o] = image.pixels[i];
    out.pixels[o + 1] = image.pixels[i + 1];
    out.pixels[o + 2] = image.pixels[i + 2];
    out.pixels[o + 3] = 255;
  }
  return out;
}

ImageSize thumbnail_size(ImageSize image, std::uint32_t size) {
  if (image.width <= size && image.height <= size) return image;
  const double scale = std::min(double(size) / image.width, double(size) / image.height);
  return {scaled_side(scale, image.width), scaled_side(scale, image.height)};
}

Result<Thumbnail> render_thumbnail(std::string_view cover, std::uint32_t size) {
  const int orientation = jpeg_orientation(cover);
  // Orientations 5 to 8 swap the sides.
  auto upright = [&](ImageSize s) { return orientation >= 5 ? ImageSize{s.height, s.width} : s; };
  // A JPEG is decoded at the smallest DCT scale still at least the thumbnail's size, then box-shrunk to
  // the size its full picture would give.
  DecodeOptions options{.keep_alpha = true};
  std::optional<ImageSize> full;
  if (size != 0 && sniff_image_format(cover) == ImageFormat::Jpeg) full = image_size(cover, ImageFormat::Jpeg);
  // at_least is in the stored picture's axes, so the upright fit is turned back: 3000x2000 with
  // orientation 6 is 2000x3000 upright, fits 256 as 171x256 and asks for 256x171.
  if (full && full->width && full->height) options.at_least = upright(thumbnail_size(upright(*full), size));
  Image image = TRY(decode_image(cover, options));
  image = apply_orientation(std::move(image), orientation);
  if (size == 0) return fail("The thumbnail size must be at least one pixel.");
  if (image.width == 0 || image.height == 0) return fail("The cover image is empty.");
  const ImageSize fitted =
      thumbnail_size(options.at_least.width ? upright(*full) : ImageSize{image.width, image.height}, size);
  if (fitted != ImageSize{image.width, image.height}) image = box_shrink(image, fitted.width, fitted.height);
  Thumbnail out{as_rgba(std::move(image)), false};
  const bool had_alpha = has_transparency(out.image);
  draw_badge(out.image);
  // The badge's own soft edges never make an opaque cover transparent.
  if (!had_alpha)
    for (std::size_t i = 3; i < out.image.pixels.size(); i += 4) out.image.pixels[i] = 255;
  out.alpha = has_transparency(out.image);
  return out;
}

}  // namespace pln
