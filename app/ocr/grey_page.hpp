// The page images of recognition: the grey page the bubble, region and order tests read, cut-outs of the
// colour page, and how fractions of a page become pixels.
#pragma once
#include <cstdint>
#include <vector>

#include "image/image.hpp"

namespace pln {

// 8-bit grey, one byte per pixel, rows packed.
struct GreyImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;

  std::uint8_t at(std::uint32_t x, std::uint32_t y) const { return pixels[std::size_t(y) * width + x]; }
};

// Rec. 709 luma of an RGB or RGBA image, computed in 32-bit floats and rounded.
GreyImage grey_from_rgb(const Image& rgb);

// The pixels of columns x0 … x1−1 and rows y0 … y1−1, the rectangle clipped to the image.
Image cut_out(const Image& image, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1);

// A pixel value clamped to 0 … 2³²−1 and truncated toward zero; not-a-number gives 0.
std::uint32_t clamp_pixel(double v);

}  // namespace pln
