// One page file re-encoded as WebP or AVIF: decoded by its signature, turned upright, fitted into the
// size limits, optionally flattened to gray, and kept only when worth it. Pure: no files, no shared state.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "image/image.hpp"

namespace pln {

struct PageSettings {
  std::string format;  // "webp" or "avif", lower case; anything else is refused after decoding
  std::uint32_t max_width = 0;   // 0 = no limit
  std::uint32_t max_height = 0;  // 0 = no limit
  std::uint8_t quality = 80;     // 1 to 100
  bool grayscale = false;
};

struct EncodedPage {
  std::string bytes;
  std::string extension;   // lower case, no dot
  bool reencoded = false;  // false: bytes are the input, unchanged
};

struct OptimizedPage {
  std::string bytes;
  std::string extension;
  bool reencoded = false;
  bool failed = false;  // re-encoding failed and the input passed through
};

// Encodes the prepared pixels in the settings' format. `gray`: every pixel has equal channels.
using PageEncoder = std::function<Result<std::string>(const Image& pixels, const PageSettings&, bool gray)>;
Result<std::string> encode_pixels(const Image& pixels, const PageSettings& settings, bool gray);

// The AV1 quantizer (0 best to 63) that a quality of 1 to 100 maps to.
int avif_quantizer(std::uint8_t quality);

// Fails with "Could not decode image: …", "Choose WebP or AVIF output" or the encoder's sentence.
Result<EncodedPage> encode_page_image(std::string_view bytes, std::string_view source_extension,
                                      const PageSettings& settings, const PageEncoder& encoder = encode_pixels);
// Never fails: an error passes the input through, marked failed.
OptimizedPage optimize_page(std::string_view bytes, std::string_view source_extension, const PageSettings& settings,
                            const PageEncoder& encoder = encode_pixels);

// The size a page of `size` is fitted to: unchanged unless a non-zero limit is exceeded, else scaled by
// the smaller ratio, each side rounded and at least 1.
ImageSize fitted_size(ImageSize size, std::uint32_t max_width, std::uint32_t max_height);

// At least 0.5 % of the pixels of the page, seen at most 256 pixels a side, differ by 29 or more
// between their largest and smallest channel.
bool is_colour_page(const Image& image);

}  // namespace pln
