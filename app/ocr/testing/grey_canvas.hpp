// Grey pages drawn by the tests: paper, ellipse outlines as balloons are drawn, and bars as lettering.
#pragma once
#include <cmath>
#include <cstdint>
#include <string>

#include "ocr/grey_page.hpp"
#include "ocr/ocr_records.hpp"

namespace pln::test_grey {

struct Canvas {
  GreyImage page;

  Canvas(std::uint32_t w, std::uint32_t h, std::uint8_t paper = 255)
      : page{w, h, std::vector<std::uint8_t>(std::size_t(w) * h, paper)} {}

  void set(long x, long y, std::uint8_t v) {
    if (x >= 0 && y >= 0 && x < long(page.width) && y < long(page.height)) page.pixels[y * page.width + x] = v;
  }
  void fill(long x0, long y0, long x1, long y1, std::uint8_t v) {
    for (long y = y0; y < y1; ++y)
      for (long x = x0; x < x1; ++x) set(x, y, v);
  }
  // The ring between two ellipses `thick` pixels apart; the ring is left open where `gap` says.
  template <class Gap>
  void ring(double cx, double cy, double rx, double ry, double thick, std::uint8_t v, Gap gap) {
    for (long y = long(cy - ry - 1); y <= long(cy + ry + 1); ++y)
      for (long x = long(cx - rx - 1); x <= long(cx + rx + 1); ++x) {
        const double dx = (x + 0.5 - cx), dy = (y + 0.5 - cy);
        const double outer = (dx * dx) / (rx * rx) + (dy * dy) / (ry * ry);
        const double inner = (dx * dx) / ((rx - thick) * (rx - thick)) + (dy * dy) / ((ry - thick) * (ry - thick));
        if (outer <= 1 && inner > 1 && !gap(x, y)) set(x, y, v);
      }
  }
  void ring(double cx, double cy, double rx, double ry, double thick = 4, std::uint8_t v = 0) {
    ring(cx, cy, rx, ry, thick, v, [](long, long) { return false; });
  }
  void disc(double cx, double cy, double rx, double ry, std::uint8_t v) {
    for (long y = long(cy - ry - 1); y <= long(cy + ry + 1); ++y)
      for (long x = long(cx - rx - 1); x <= long(cx + rx + 1); ++x) {
        const double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
        if (dx * dx + dy * dy <= 1) set(x, y, v);
      }
  }
  // Lines of lettering: rows `line` pixels high, one blank pixel row between, strokes 2 wide every 5.
  void letters(long x0, long y0, long x1, long y1, std::uint8_t v = 0, long line = 12) {
    for (long y = y0; y < y1; ++y)
      for (long x = x0; x < x1; ++x)
        if ((y - y0) % (line + 2) < line && (x - x0) % 5 < 2) set(x, y, v);
  }
  OcrRect frac(double x0, double y0, double x1, double y1) const {
    return {x0 / page.width, y0 / page.height, (x1 - x0) / page.width, (y1 - y0) / page.height};
  }
};

// A text box over the rectangle.
inline OcrBox box_at(std::string text, const OcrRect& r, double line_h = 0) {
  OcrBox b;
  b.text = std::move(text);
  b.x = r.x;
  b.y = r.y;
  b.w = r.w;
  b.h = r.h;
  b.line_h = line_h;
  return b;
}

inline Image rgb_of(const GreyImage& grey) {
  Image rgb{grey.width, grey.height, 3, {}};
  for (auto v : grey.pixels) rgb.pixels.insert(rgb.pixels.end(), {v, v, v});
  return rgb;
}

}  // namespace pln::test_grey
