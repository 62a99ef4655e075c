// Still WebP through libwebp. Animated files are refused rather than shown by a guessed frame.
#include <webp/decode.h>

#include "image/decoders.hpp"

namespace pln::codec {

Result<Image> decode_webp(std::string_view bytes, const DecodeOptions& options) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  WebPBitstreamFeatures features{};
  if (WebPGetFeatures(data, bytes.size(), &features) != VP8_STATUS_OK) return damaged();
  if (features.has_animation) return fail("Animated WebP images are not decoded.");
  const bool rgba = options.keep_alpha && features.has_alpha;
  // Lossless data (and data of no single kind) is decoded through a buffer of four bytes a pixel beside
  // the output; lossy data through the output and an alpha plane.
  const std::uint64_t beside = features.format == 1 ? (features.has_alpha ? 1 : 0) : 4;
  TRY(check_budget(std::uint64_t(features.width), std::uint64_t(features.height), beside + (rgba ? 4 : 3),
                   options.budget));
  Image out = blank_image(std::uint32_t(features.width), std::uint32_t(features.height), rgba ? 4 : 3);
  auto* decoded = rgba ? WebPDecodeRGBAInto(data, bytes.size(), out.pixels.data(), out.pixels.size(), int(out.stride()))
                       : WebPDecodeRGBInto(data, bytes.size(), out.pixels.data(), out.pixels.size(), int(out.stride()));
  if (!decoded) return damaged();
  return out;
}

}  // namespace pln::codec
