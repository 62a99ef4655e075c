/*
 * Picks a decoder by the data's signature and holds the two helpers for checking a size and making
 * a zeroed image.
 */
#include "image/decoders.hpp"

namespace pln {
namespace codec {

// A product equal to the budget passes: 16384 by 8192 at 4 bytes is 536870912, exactly the
// default. A zero side is reported as damage.
Status check_budget(std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_pixel, std::uint64_t budget) {
  if (width == 0 || height == 0) return damaged();
  // Both sides fit in 32 bits and bytes_per_pixel is small: the product cannot overflow 64 bits.
  if (width * height * bytes_per_pixel > budget) return fail("The image is too large to decode.");
  return {};
}

Image blank_image(std::uint32_t width, std::uint32_t height, std::uint32_t channels) {
  Image image{width, height, channels, {}};
  // Widening the first factor makes the whole product 64-bit on 64-bit platforms, where 32 bits
  // could wrap.
  image.pixels.resize(std::size_t(width) * height * channels);
  return image;
}

}  // namespace codec

Result<Image> decode_image(std::string_view bytes, const DecodeOptions& options, std::vector<std::uint8_t> storage) {
  auto format = sniff_image_format(bytes);
  if (!format) return fail("The data is not an image of a known format.");
  switch (*format) {
    // Only JPEG reuses `storage`; for the others it is released when this call ends.
    case ImageFormat::Jpeg: return codec::decode_jpeg(bytes, options, std::move(storage));
    case ImageFormat::Png: return codec::decode_png(bytes, options);
    case ImageFormat::Gif: return codec::decode_gif(bytes, options);
    case ImageFormat::WebP: return codec::decode_webp(bytes, options);
    case ImageFormat::Bmp: return codec::decode_bmp(bytes, options);
    case ImageFormat::Avif: break;
  }
  return fail("AVIF images are not decoded.");
}

}  // namespace pln
