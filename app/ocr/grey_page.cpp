#include "ocr/grey_page.hpp"

#include <algorithm>
#include <cmath>

namespace pln {

GreyImage grey_from_rgb(const Image& rgb) {
  GreyImage grey{rgb.width, rgb.height, std::vector<std::uint8_t>(std::size_t(rgb.width) * rgb.height)};
  const std::uint8_t* p = rgb.pixels.data();
  for (auto& g : grey.pixels) {
    if (p[0] == p[1] && p[0] == p[2]) {
      g = p[0];  // equal channels, every pixel of a black-and-white page, weigh to their own value
    } else {
      const float luma = 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2];
      // lround of a non-negative float: the double sum is exact, so truncating it rounds halves up as lround
      // does, without lround's call for every pixel.
      g = std::uint8_t(std::int32_t(double(luma) + 0.5));
    }
    p += rgb.channels;
  }
  return grey;
}

Image cut_out(const Image& image, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
  // Clipped to the image: the engine is never handed a rectangle that leaves the page.
  x1 = std::min(x1, image.width);
  y1 = std::min(y1, image.height);
  x0 = std::min(x0, x1);
  y0 = std::min(y0, y1);
  Image out{x1 - x0, y1 - y0, image.channels, {}};
  out.pixels.resize(out.stride() * out.height);
  for (std::uint32_t y = y0; y < y1; ++y) {
    const auto* row = image.pixels.data() + std::size_t(y) * image.stride() + std::size_t(x0) * image.channels;
    std::copy(row, row + out.stride(), out.pixels.data() + std::size_t(y - y0) * out.stride());
  }
  return out;
}

std::uint32_t clamp_pixel(double v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return 4294967295u;
  return std::uint32_t(v);
}

}  // namespace pln
