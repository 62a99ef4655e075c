// What the duplicate scan draws from a page's pixels: a 64-bit difference hash for telling look-alikes,
// and the small WebP thumbnail shown in each group.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "image/image.hpp"

namespace pln {

// Grayscale, 9 × 8 by the triangle filter (aspect ignored), then bit 8·r + x set when the pixel at (x, r)
// is darker than its right neighbour. None when the bytes do not decode.
std::optional<std::uint64_t> difference_hash(std::string_view bytes);

inline constexpr std::uint32_t kThumbBox = 160;
// Fits width × height in the thumbnail box, keeping the aspect; smaller images are enlarged.
ImageSize thumbnail_size(std::uint32_t width, std::uint32_t height);
// The page as a lossy WebP (quality 70) of thumbnail_size, alpha dropped. None when it does not decode.
std::optional<std::string> webp_thumbnail(std::string_view bytes);

}  // namespace pln
