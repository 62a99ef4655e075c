// The per-format decoders behind decode_image; private to the image area.
#pragma once
#include <vector>

#include "image/image.hpp"

namespace pln::codec {

Result<Image> decode_jpeg(std::string_view bytes, const DecodeOptions& options, std::vector<std::uint8_t> storage);
Result<Image> decode_png(std::string_view bytes, const DecodeOptions& options);
Result<Image> decode_gif(std::string_view bytes, const DecodeOptions& options);
Result<Image> decode_webp(std::string_view bytes, const DecodeOptions& options);
Result<Image> decode_bmp(std::string_view bytes, const DecodeOptions& options);

// Refuses an image whose pixels, at `bytes_per_pixel` in its own format, would exceed the budget.
Status check_budget(std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_pixel, std::uint64_t budget);

// An image of that size with zeroed pixels; the budget must have been checked first.
Image blank_image(std::uint32_t width, std::uint32_t height, std::uint32_t channels);

// What a JPEG's headers say before its first scan; enough to know what decoding it will hold.
struct JpegFrame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool progressive = false;
  struct Sampling {
    std::uint8_t h = 1, v = 1;
  };
  std::vector<Sampling> sampling;            // one per component
  std::size_t components_in_first_scan = 0;  // 0 when the data ends before a scan
};
// None when the data has no start-of-frame before its first scan.
std::optional<JpegFrame> jpeg_frame(std::string_view bytes);

inline std::unexpected<std::string> damaged() { return fail("The image data is damaged."); }

}  // namespace pln::codec
