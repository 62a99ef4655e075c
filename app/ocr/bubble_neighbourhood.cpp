/*
 * Measures the bubble interior around each given rectangle and looks for a lone upright stroke
 * just above a text box. The measuring pass settles dark or light first and skips the mask image,
 * as it keeps only the interior. The stroke test cuts a band out of the grey page, thresholds it
 * into ink and flood-fills the ink into components, then judges the one that is left by its size
 * and position.
 */
#include "ocr/bubble_neighbourhood.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "ocr/bubble_measure.hpp"

namespace pln {

std::vector<OcrRect> bubble_interiors(const GreyImage& page, std::span<const OcrRect> rects,
                                      std::span<const OcrRect> references) {
  std::vector<OcrRect> out;
  out.reserve(rects.size());
  for (const auto& r : rects) {
    auto shape = measure_bubble(page, r, references, is_dark_box(page, r), MaskImage::Skip);
    // A rectangle without a bubble still gets an entry, so out[i] belongs to rects[i].
    out.push_back(shape ? shape->interior : OcrRect{NAN, NAN, 0, 0});
  }
  return out;
}

bool scan_box_neighbourhood(const GreyImage& page, const OcrBox& box, const OcrRect& interior, bool dark) {
  const double W = page.width, H = page.height;
  const double e = box.line_h * H;
  // Negated so that a not-a-number height is turned away along with lines under 6 pixels.
  if (!(e >= 6)) return false;
  // With e = 20 and the box's top at row 100, the band runs from row 66 to 97.
  const double top = box.y * H - 1.7 * e, bottom = box.y * H - 0.15 * e;
  const double cx = (box.x + box.w / 2) * W;
  const double left = cx - 1.4 * e, right = cx + 1.4 * e;
  // The band must lie inside the interior with two pixels to spare.
  if (top < 0 || interior.x * W + 2 > left || interior.y * H + 2 > top || right > (interior.x + interior.w) * W - 2 ||
      bottom > (interior.y + interior.h) * H - 2)
    return false;
  const std::int64_t bx0 = clamp_pixel(left), by0 = clamp_pixel(top);
  const std::int64_t bx1 = std::min(clamp_pixel(right), page.width), by1 = std::min(clamp_pixel(bottom), page.height);
  const std::int64_t bw = bx1 - bx0, bh = by1 - by0;
  if (bw <= 0 || bh <= 0) return false;

  std::vector<std::uint8_t> mask(std::size_t(bw * bh)), seen(mask.size());
  for (std::int64_t r = 0; r < bh; ++r)
    for (std::int64_t c = 0; c < bw; ++c) {
      const std::uint8_t v = page.at(std::uint32_t(bx0 + c), std::uint32_t(by0 + r));
      mask[std::size_t(r * bw + c)] = dark ? v > 155 : v < 110;
    }

  struct Component {
    std::int64_t c0, c1, r0, r1;
  };
  std::vector<Component> found;
  std::vector<std::pair<std::int64_t, std::int64_t>> stack;
  for (std::int64_t r = 0; r < bh; ++r)
    for (std::int64_t c = 0; c < bw; ++c) {
      const std::size_t start = std::size_t(r * bw + c);
      if (!mask[start] || seen[start]) continue;
      // Marked when pushed, so a pixel reached from several neighbours is counted once.
      seen[start] = 1;
      stack.emplace_back(c, r);
      Component k{c, c, r, r};
      std::size_t size = 0;
      bool border = false;
      while (!stack.empty()) {
        auto [pc, pr] = stack.back();
        stack.pop_back();
        ++size;
        k = {std::min(k.c0, pc), std::max(k.c1, pc), std::min(k.r0, pr), std::max(k.r1, pr)};
        border |= pc == 0 || pr == 0 || pc == bw - 1 || pr == bh - 1;
        const std::pair<std::int64_t, std::int64_t> next[] = {{pc - 1, pr}, {pc + 1, pr}, {pc, pr - 1}, {pc, pr + 1}};
        for (auto [nc, nr] : next) {
          if (nc < 0 || nr < 0 || nc >= bw || nr >= bh) continue;
          const std::size_t i = std::size_t(nr * bw + nc);
          if (!mask[i] || seen[i]) continue;
          seen[i] = 1;
          stack.emplace_back(nc, nr);
        }
      }
      // Specks of one or two pixels and ink cut off by the band's edge neither count as the stroke
      // nor rule one out.
      if (size > 2 && !border) found.push_back(k);
    }
  if (found.size() != 1) return false;
  const Component& k = found.front();
  const double ht = double(k.r1 - k.r0 + 1), wd = double(k.c1 - k.c0 + 1);
  const double centre = double(bx0) + double(k.c0 + k.c1) / 2;
  // For e = 20 the stroke is 12 to 28 pixels tall, with its centre within 12 pixels of the box's.
  return 0.6 * e <= ht && ht <= 1.4 * e && wd <= 0.55 * ht && std::fabs(centre - cx) <= 0.6 * e;
}

}  // namespace pln
