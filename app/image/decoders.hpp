// The per-format decoders behind decode_image; private to the image area.
#pragma once
#include "image/image.hpp"

namespace pln::codec {

Result<Image> decode_jpeg(std::string_view bytes, const DecodeOptions& options);
Result<Image> decode_png(std::string_view bytes, const DecodeOptions& options);
Result<Image> decode_gif(std::string_view bytes, const DecodeOptions& options);
Result<Image> decode_webp(std::string_view bytes, const DecodeOptions& options);
Result<Image> decode_bmp(std::string_view bytes, const DecodeOptions& options);

// Refuses an image whose pixels, at `bytes_per_pixel` in its own format, would exceed the budget.
Status check_budget(std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_pixel,
                    std::uint64_t budget);

// An image of that size with zeroed pixels; the budget must have been checked first.
Image blank_image(std::uint32_t width, std::uint32_t height, std::uint32_t channels);

inline std::unexpected<std::string> damaged() { return fail("The image data is damaged."); }

}  // namespace pln::codec
