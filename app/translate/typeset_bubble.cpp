/*
 * Builds the record the overlay draws for one text block and writes it as JSON. Darkness, balloon
 * shape and tone are read from the grey page first, then colours and weight come from the measured
 * style or from defaults based on that tone. Only a block without a balloon shape gets a free
 * area, found by growing its rectangle strip by strip while each new strip passes the cleanliness
 * test.
 */
#include "translate/typeset_bubble.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace pln {
namespace {

using i64 = std::int64_t;

Json colour_json(const Rgb& c) { return Json::array({c[0], c[1], c[2]}); }

// The negated comparisons also catch NaN, so an unknown stroke or median gives 700. A stroke of
// 0.71 against a median of 1 gives 500, 1.41 gives 900, and a ratio of exactly 1.4 stays at 700.
std::uint16_t weight_for(float stroke, float median) {
  if (!(stroke > 0) || !(median > 0)) return 700;
  const float r = stroke / median;
  return r < 0.72f ? 500 : r > 1.4f ? 900 : 700;
}

}  // namespace

void to_json(Json& j, const TypesetBubble& b) {
  j = Json{{"text", b.text},
           {"original", b.original},
           {"x", json_number(b.x)},
           {"y", json_number(b.y)},
           {"w", json_number(b.w)},
           {"h", json_number(b.h)},
           {"shape", b.shape ? Json(*b.shape) : Json(nullptr)},
           {"dark", b.dark},
           {"tone", b.tone},
           {"line_h", json_number(b.line_h)},
           {"ink", colour_json(b.ink)},
           {"paper", colour_json(b.paper)},
           {"slant", json_number(b.slant)},
           {"weight", b.weight},
           {"caps", b.caps},
           {"ink_h", json_number(b.ink_h)},
           {"pitch", json_number(b.pitch)},
           {"free", b.free ? rect_json(*b.free) : Json(nullptr)}};
}

bool is_clean_strip(i64 x0, i64 y0, i64 x1, i64 y1, const GreyImage& grey, std::span<const OcrRect> others,
                    std::uint8_t tone) {
  const double W = grey.width, H = grey.height;
  // Has to come before the pixel loop, which reads `grey` without further bounds checks; it also
  // turns away empty strips.
  if (!(0 <= x0 && x0 < x1 && x1 <= i64(grey.width) && 0 <= y0 && y0 < y1 && y1 <= i64(grey.height))) return false;
  // The comparisons are strict, so a strip ending at pixel 300 may touch a box that starts there.
  for (const auto& b : others)
    if (double(x0) < (b.x + b.w) * W && double(y1) > b.y * H && double(x1) > b.x * W && double(y0) < (b.y + b.h) * H)
      return false;
  std::uint64_t off = 0;
  for (i64 y = y0; y < y1; ++y)
    for (i64 x = x0; x < x1; ++x) off += std::abs(int(grey.at(std::uint32_t(x), std::uint32_t(y))) - int(tone)) > 60;
  // Integer form of the 1 % limit: 200 pixels allow 2 off the tone, and a strip of fewer than 100
  // pixels allows none.
  return 100 * off <= std::uint64_t((x1 - x0) * (y1 - y0));
}

OcrRect find_free_area(const GreyImage& grey, const OcrRect& block, std::span<const OcrRect> boxes, std::uint8_t tone) {
  // The block itself is normally among `boxes` and would stop growth on its own edges. It is
  // recognised by equal coordinates, so an identical second box is left out too.
  std::vector<OcrRect> others;
  for (const auto& b : boxes)
    if (!(b == block)) others.push_back(b);
  const i64 W = grey.width, H = grey.height;
  i64 x0 = clamp_pixel(std::floor(block.x * double(W))), y0 = clamp_pixel(std::floor(block.y * double(H)));
  i64 x1 = std::min<i64>(clamp_pixel(std::ceil((block.x + block.w) * double(W))), W);
  i64 y1 = std::min<i64>(clamp_pixel(std::ceil((block.y + block.h) * double(H))), H);
  // Limits and step derive from the starting size, with at least 1 pixel a side. A block of 96 ×
  // 32 pixels may reach 153 × 48 in steps of 2.
  const i64 bw = std::max<i64>(x1 - x0, 1), bh = std::max<i64>(y1 - y0, 1);
  const i64 max_w = i64(std::floor(1.6 * double(bw))), max_h = i64(std::floor(1.5 * double(bh)));
  const i64 t = std::max<i64>(std::min(bw, bh) / 25, 2);
  auto clean = [&](i64 a, i64 b, i64 c, i64 d) { return is_clean_strip(a, b, c, d, grey, others, tone); };
  auto wider = [&] { return (x1 + t) - x0 <= max_w; };
  auto taller = [&] { return (y1 + t) - y0 <= max_h; };

  // Each round offers every side one step, which keeps growth even while both sides are clean;
  // when one is blocked, the other may use up the rest. The limit is tested again before the
  // second side because the first may have spent it. Upper and lower strips span the width just
  // reached, so the corners are checked as well.
  for (;;) {
    bool grew = false;
    if (wider()) {
      if (clean(x0 - t, y0, x0, y1)) x0 -= t, grew = true;
      if (wider() && clean(x1, y0, x1 + t, y1)) x1 += t, grew = true;
    }
    if (taller()) {
      if (clean(x0, y0 - t, x1, y0)) y0 -= t, grew = true;
      if (taller() && clean(x0, y1, x1, y1 + t)) y1 += t, grew = true;
    }
    if (!grew) break;
  }
  return {double(x0) / double(W), double(y0) / double(H), double(x1 - x0) / double(W), double(y1 - y0) / double(H)};
}

TypesetBubble assemble_bubble(const OcrBox& block, std::string text, const BubbleStyle& style, const GreyImage* grey,
                              std::span<const OcrRect> boxes, float stroke_median) {
  TypesetBubble b;
  b.text = std::move(text);
  b.original = block.text;
  b.x = block.x, b.y = block.y, b.w = block.w, b.h = block.h;
  b.line_h = block.line_h;
  b.caps = block.caps;
  const OcrRect rect = rect_of(block);
  if (grey) {
    // Darkness comes first because both the shape and the tone measurement take it as input.
    b.dark = is_dark_box(*grey, rect);
    b.shape = measure_bubble(*grey, rect, boxes, b.dark);
    b.tone = block_tone(*grey, rect, b.dark);
  }
  if (style.measured) {
    b.ink = style.ink, b.paper = style.paper, b.slant = style.slant;
    b.ink_h = style.ink_h, b.pitch = style.pitch;
    b.weight = weight_for(style.stroke, stroke_median);
  } else {
    b.ink = b.dark ? Rgb{255, 255, 255} : Rgb{17, 17, 17};
    // Without a grey page the tone is still its default 255, which makes the paper white.
    b.paper = {b.tone, b.tone, b.tone};
  }
  if (grey && !b.shape) b.free = find_free_area(*grey, rect, boxes, b.tone);
  return b;
}

}  // namespace pln
