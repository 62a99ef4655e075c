#include "image/page_transform.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace pln {

namespace {

// Rounded half away from zero in 32-bit floats, then saturated into 32 bits (NaN and negatives give 0).
std::uint32_t round_u32(float v) {
  float r = std::round(v);
  if (!(r > 0)) return 0;
  if (r >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
  return std::uint32_t(r);
}

Image copy_region(const Image& in, const PixelRegion& r) {
  Image out{r.width, r.height, in.channels, {}};
  out.pixels.resize(out.stride() * r.height);
  for (std::uint32_t y = 0; y < r.height; ++y)
    std::memcpy(&out.pixels[y * out.stride()], &in.pixels[(std::size_t(r.y + y) * in.width + r.x) * in.channels],
                out.stride());
  return out;
}

// The EXIF orientation that turns pixels clockwise by the angle.
int orientation_for(std::uint32_t rotation) {
  switch (rotation) {
    case 90: return 6;
    case 180: return 3;
    case 270: return 8;
    default: return 1;
  }
}

// An alpha channel that is opaque everywhere (a GIF's, say) is left out of the PNG.
Image without_opaque_alpha(Image in) {
  if (in.channels != 4) return in;
  for (std::size_t i = 3; i < in.pixels.size(); i += 4)
    if (in.pixels[i] != 255) return in;
  Image out{in.width, in.height, 3, {}};
  out.pixels.resize(out.stride() * out.height);
  const std::size_t n = std::size_t(in.width) * in.height;
  for (std::size_t i = 0; i < n; ++i) std::memcpy(&out.pixels[i * 3], &in.pixels[i * 4], 3);
  return out;
}

}  // namespace

std::optional<PixelRegion> cut_region(std::uint32_t width, std::uint32_t height, const PageCut& cut) {
  PixelRegion r{0, 0, width, height};
  if (cut.half == HalfSelector::Left) r.width = width / 2;
  if (cut.half == HalfSelector::Right) r = {width / 2, 0, width - width / 2, height};
  if (r.width == 0 || r.height == 0) return std::nullopt;
  if (cut.crop) {
    const auto [left, top, right, bottom] = *cut.crop;
    const std::uint32_t w = r.width, h = r.height;
    std::uint32_t x = round_u32(left * float(w)), y = round_u32(top * float(h));
    std::uint32_t cw = round_u32((1.0f - left - right) * float(w));
    std::uint32_t ch = round_u32((1.0f - top - bottom) * float(h));
    if (x >= w || y >= h) return std::nullopt;
    cw = cw == 0 ? 1 : std::min(cw, w - x);
    ch = ch == 0 ? 1 : std::min(ch, h - y);
    r = {r.x + x, r.y + y, cw, ch};
  }
  return r;
}

Result<TransformedPage> transform_page(std::string_view bytes, const PageCut& cut, std::uint64_t budget) {
  const auto format = sniff_image_format(bytes);
  // A whole JPEG page that is only turned keeps every pixel and about its size. One that declares an
  // EXIF orientation is decoded and encoded again like every other cut, since the kept tag would turn it
  // a second time.
  if (format == ImageFormat::Jpeg && cut.half == HalfSelector::Whole && !cut.crop && cut.rotation != 0 &&
      jpeg_orientation(bytes) == 1)
    if (auto turned = turn_jpeg_losslessly(bytes, cut.rotation, budget))
      return TransformedPage{std::move(*turned), "jpg"};
  DecodeOptions options;
  options.keep_alpha = format != ImageFormat::Jpeg;
  options.keep_grey = format == ImageFormat::Jpeg;
  options.budget = budget;
  auto decoded = decode_image(bytes, options);
  if (!decoded) return fail(fmt::format("Can't decode page: {}", decoded.error()));
  Image image = std::move(*decoded);

  auto region = cut_region(image.width, image.height, cut);
  if (!region) return fail("Nothing of the page would be left: it is too narrow to cut.");
  if (*region != PixelRegion{0, 0, image.width, image.height}) image = copy_region(image, *region);
  image = apply_orientation(std::move(image), orientation_for(cut.rotation));

  TransformedPage out;
  if (format == ImageFormat::Jpeg) {
    out.bytes = TRY(encode_jpeg(image, 92));
    out.extension = "jpg";
  } else if (format == ImageFormat::WebP) {
    out.bytes = TRY(encode_webp_lossless(image));
    out.extension = "webp";
  } else {
    out.bytes = TRY(encode_png(without_opaque_alpha(std::move(image))));
    out.extension = "png";
  }
  return out;
}

}  // namespace pln
