// A page cut to one half, cropped, turned and encoded again in the family of its own format: JPEG stays
// JPEG (quality 92, grey stays grey), WebP becomes lossless WebP (alpha kept), anything else PNG. A
// whole JPEG that is only turned, with sides of whole MCUs, is turned losslessly instead.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "image/image.hpp"

namespace pln {

enum class HalfSelector { Whole, Left, Right };

struct PageCut {
  HalfSelector half = HalfSelector::Whole;
  std::optional<std::array<float, 4>> crop;  // fractions cut away: left, top, right, bottom (each 0..0.45)
  std::uint32_t rotation = 0;                // 0, 90, 180 or 270, clockwise
};

struct TransformedPage {
  std::string bytes;
  std::string extension;  // "jpg", "webp" or "png"
};

struct PixelRegion {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const PixelRegion&, const PixelRegion&) = default;
};

// The part of a width × height page that the half and the crop keep; none when nothing is left (the half
// of a page one pixel wide).
std::optional<PixelRegion> cut_region(std::uint32_t width, std::uint32_t height, const PageCut& cut);

// Fails with "Can't decode page: …", a sentence when nothing of the page would be left, or the
// encoder's message.
Result<TransformedPage> transform_page(std::string_view bytes, const PageCut& cut, std::uint64_t budget = kPixelBudget);

}  // namespace pln
