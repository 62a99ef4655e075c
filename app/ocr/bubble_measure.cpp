#include "ocr/bubble_measure.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/base64.hpp"

namespace pln {
namespace {

using i64 = std::int64_t;

// A half-open rectangle of crop cells.
struct Cells {
  i64 x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  i64 width() const { return x1 - x0; }
  i64 height() const { return y1 - y0; }
  i64 area() const { return width() * height(); }
  friend bool operator==(const Cells&, const Cells&) = default;
};

struct FloatRect {
  double left, top, right, bottom;
  friend bool operator==(const FloatRect&, const FloatRect&) = default;
};

double axis_distance(double p, double lo, double hi) { return std::max({lo - p, p - hi, 0.0}); }

double squared_distance(double px, double py, const FloatRect& r) {
  const double dx = axis_distance(px, r.left, r.right), dy = axis_distance(py, r.top, r.bottom);
  return dx * dx + dy * dy;
}

i64 floor_pixel(double v) { return i64(clamp_pixel(std::floor(v))); }
i64 ceil_pixel(double v) { return i64(clamp_pixel(std::ceil(v))); }

// The crop of one measurement and its grids.
class Crop {
 public:
  Crop(const GreyImage& page, i64 cx0, i64 cy0, i64 cw, i64 ch, bool dark)
      : page_(page), cx0_(cx0), cy0_(cy0), cw_(cw), ch_(ch), dark_(dark) {}
  i64 cw() const { return cw_; }
  i64 ch() const { return ch_; }
  std::size_t cell(i64 c, i64 r) const { return std::size_t(r * cw_ + c); }
  std::uint8_t light(i64 c, i64 r) const {
    const std::uint8_t v = page_.at(std::uint32_t(c + cx0_), std::uint32_t(r + cy0_));
    return dark_ ? std::uint8_t(255 - v) : v;
  }

 private:
  const GreyImage& page_;
  i64 cx0_, cy0_, cw_, ch_;
  bool dark_;
};

struct Span {
  i64 start = -1, end = -1;  // inclusive; start < 0 when the row has none
  bool present() const { return start >= 0; }
};

Cells clip(Cells c, i64 cw, i64 ch) {
  return {std::max<i64>(c.x0, 0), std::max<i64>(c.y0, 0), std::min(c.x1, cw), std::min(c.y1, ch)};
}

Cells intersect(const Cells& a, const Cells& b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// The uninterrupted run of set cells through column `cx` of row `r`: [a, b).
std::pair<i64, i64> run_at(const std::vector<std::uint8_t>& grid, i64 cw, i64 r, i64 cx) {
  const std::uint8_t* row = grid.data() + r * cw;
  i64 a = cx;
  while (a > 0 && row[a - 1]) --a;
  i64 b = cx;
  while (b < cw && row[b]) ++b;
  return {a, b};
}

// Whether a reached cell's centre lies in the rectangle.
bool reaches_into(const std::vector<std::uint8_t>& reached, i64 cw, i64 ch, const FloatRect& o) {
  auto first = [](double edge, i64 n) { return i64(std::clamp(std::ceil(edge - 0.5), 0.0, double(n))); };
  auto last = [](double edge, i64 n) { return i64(std::clamp(std::floor(edge - 0.5), -1.0, double(n - 1))); };
  const i64 c0 = first(o.left, cw), c1 = last(o.right, cw), r0 = first(o.top, ch), r1 = last(o.bottom, ch);
  for (i64 r = r0; r <= r1; ++r)
    for (i64 c = c0; c <= c1; ++c)
      if (reached[std::size_t(r * cw + c)]) return true;
  return false;
}

// One crop row of paper for the fill: 1 where the cell is light (grey in [lo, hi]) and so are its four
// neighbours, those beyond the crop counting as light (no row above or below: none given). `light` is
// scratch of the row's width. Whole rows at a time, so the compares vectorise.
[[gnu::noinline]] void eroded_row(const std::uint8_t* __restrict row, const std::uint8_t* __restrict above,
                                  const std::uint8_t* __restrict below, std::size_t width, std::uint8_t lo,
                                  std::uint8_t hi, std::uint8_t* __restrict light, std::uint8_t* __restrict out) {
  auto is_light = [&](std::uint8_t v) { return std::uint8_t((v >= lo) & (v <= hi)); };
  for (std::size_t c = 0; c < width; ++c) light[c] = is_light(row[c]);
  for (std::size_t c = 0; c < width; ++c) out[c] = light[c];
  if (above)
    for (std::size_t c = 0; c < width; ++c) out[c] &= is_light(above[c]);
  if (below)
    for (std::size_t c = 0; c < width; ++c) out[c] &= is_light(below[c]);
  for (std::size_t c = 1; c < width; ++c) out[c] &= light[c - 1];
  for (std::size_t c = 0; c + 1 < width; ++c) out[c] &= light[c + 1];
}

Cells inset(const Cells& c) {
  const i64 dx = c.width() / 20, dy = c.height() / 20;
  return {c.x0 + dx, c.y0 + dy, c.x1 - dx, c.y1 - dy};
}

std::optional<std::string> mask_data_url(const std::vector<std::uint8_t>& mask, i64 cw, const Cells& b) {
  Image image{std::uint32_t(b.width()), std::uint32_t(b.height()), 2, {}};
  image.pixels.assign(std::size_t(b.area()) * 2, 0);
  // A cell outside b counts as outside the mask.
  for (i64 r = b.y0; r < b.y1; ++r) {
    const std::uint8_t* row = mask.data() + r * cw;
    const std::uint8_t* above = r > b.y0 ? row - cw : nullptr;
    const std::uint8_t* below = r + 1 < b.y1 ? row + cw : nullptr;
    std::uint8_t* out = image.pixels.data() + std::size_t((r - b.y0) * b.width()) * 2 + 1;
    for (i64 c = b.x0; c < b.x1; ++c, out += 2) {
      if (!row[c]) continue;
      const bool edge =
          c == b.x0 || !row[c - 1] || c + 1 == b.x1 || !row[c + 1] || !above || !above[c] || !below || !below[c];
      *out = edge ? 190 : 255;
    }
  }
  auto png = encode_png(image, PngEffort::Flat);
  if (!png) return std::nullopt;
  return data_url("image/png", *png);
}

}  // namespace

void to_json(Json& j, const BubbleShape& s) {
  Json fits = Json::array(), room = Json::array();
  for (const auto& f : s.fits) fits.push_back(rect_json(f));
  for (const auto& r : s.room) room.push_back(Json::array({json_number(r[0]), json_number(r[1]), json_number(r[2])}));
  j = Json{
      {"bbox", rect_json(s.bbox)},        {"mask", s.mask}, {"fit", rect_json(s.fit)}, {"fits", fits}, {"room", room},
      {"interior", rect_json(s.interior)}};
}

PixelRect block_pixels(const GreyImage& page, const OcrRect& box) {
  return {clamp_pixel(box.x * page.width), clamp_pixel(box.y * page.height),
          std::min(clamp_pixel((box.x + box.w) * page.width), page.width),
          std::min(clamp_pixel((box.y + box.h) * page.height), page.height)};
}

bool is_dark_box(const GreyImage& page, const OcrRect& box) {
  const auto [x0, y0, x1, y1] = block_pixels(page, box);
  if (x0 >= x1 || y0 >= y1) return false;
  std::uint64_t dark = 0;
  for (std::uint32_t y = y0; y < y1; ++y)
    for (std::uint32_t x = x0; x < x1; ++x) dark += page.at(x, y) < 100;
  const std::uint64_t all = std::uint64_t(x1 - x0) * (y1 - y0);
  return 100 * dark > 58 * all;
}

std::optional<BubbleShape> measure_bubble(const GreyImage& page, const OcrRect& box, std::span<const OcrRect> boxes,
                                          bool dark, MaskImage mask_image) {
  const i64 W = page.width, H = page.height;
  const double Wd = W, Hd = H;
  // 1. The box in whole pixels.
  const i64 x0 = floor_pixel(box.x * Wd), y0 = floor_pixel(box.y * Hd);
  const i64 x1 = std::min(ceil_pixel((box.x + box.w) * Wd), W), y1 = std::min(ceil_pixel((box.y + box.h) * Hd), H);
  const i64 bw = x1 - x0, bh = y1 - y0;
  if (bw < 4 || bh < 4) return std::nullopt;

  // 2. The crop around it.
  const i64 m = 3 * std::max(bw, bh) / 2 + 40;
  const i64 cx0 = std::max<i64>(x0 - m, 0), cy0 = std::max<i64>(y0 - m, 0);
  const i64 cw = std::min(x1 + m, W) - cx0, ch = std::min(y1 + m, H) - cy0;
  const i64 bx0 = x0 - cx0, by0 = y0 - cy0, bx1 = std::min(x1 - cx0, cw), by1 = std::min(y1 - cy0, ch);
  auto float_rect = [&](const OcrRect& r) {
    return FloatRect{r.x * Wd - double(cx0), r.y * Hd - double(cy0), (r.x + r.w) * Wd - double(cx0),
                     (r.y + r.h) * Hd - double(cy0)};
  };
  const FloatRect own = float_rect(box);

  // 3. The other boxes that reach into the crop.
  std::vector<FloatRect> others;
  for (const auto& r : boxes) {
    FloatRect f = float_rect(r);
    if (f == own) continue;
    if (f.right > 0 && f.bottom > 0 && f.left < double(cw) && f.top < double(ch)) others.push_back(f);
  }

  // 4. Paper: light cells whose neighbours are light too, nearer this box than any other box that shares
  // its paper. A box behind a closed outline claims nothing: a short line of lettering in a wide balloon
  // would otherwise lose the balloon's far side to the midline towards the next balloon's text.
  // A cell's paper is judged for its whole row the first time the fill asks about the row (the fill keeps to
  // the balloon, a small part of the crop); whether a cell is nearer another box is judged once (0 not yet
  // judged, 1 no, 2 yes).
  Crop crop(page, cx0, cy0, cw, ch, dark);
  const int T = dark ? 227 : 200;
  const std::uint8_t lo = dark ? 0 : std::uint8_t(T), hi = dark ? std::uint8_t(255 - T) : 255;  // light grey
  const std::size_t cells = std::size_t(cw * ch);
  std::vector<std::uint8_t> paper_memo, filled(cells);  // paper_memo for a second fill
  const std::uint8_t* const origin = page.pixels.data() + std::size_t(cy0) * std::size_t(W) + std::size_t(cx0);
  auto paper_rows = std::make_unique_for_overwrite<std::uint8_t[]>(cells);
  std::vector<std::uint8_t> row_judged(static_cast<std::size_t>(ch)), light_scratch(static_cast<std::size_t>(cw));
  auto eroded = [&](i64, i64 r, std::size_t i) {
    if (!row_judged[std::size_t(r)]) {
      const std::uint8_t* row = origin + r * W;
      eroded_row(row, r > 0 ? row - W : nullptr, r + 1 < ch ? row + W : nullptr, std::size_t(cw), lo, hi,
                 light_scratch.data(), paper_rows.get() + crop.cell(0, r));
      row_judged[std::size_t(r)] = 1;
    }
    return paper_rows[i] != 0;
  };
  const Cells seeds = clip(Cells{x0 + bw / 5 - cx0, y0 + bh / 5 - cy0, x1 - bw / 5 - cx0, y1 - bh / 5 - cy0}, cw, ch);
  auto nearest_is_own = [&](i64 c, i64 r) {
    const double px = double(c) + 0.5, py = double(r) + 0.5;
    const double mine = squared_distance(px, py, own);
    return std::ranges::none_of(others, [&](const FloatRect& o) { return mine > squared_distance(px, py, o); });
  };
  auto paper = [&](i64 c, i64 r, std::size_t i) {
    if (!paper_memo[i]) paper_memo[i] = eroded(c, r, i) && nearest_is_own(c, r) ? 2 : 1;
    return paper_memo[i] == 2;
  };

  // 5, 6. Seeds in the box shrunk by a fifth on each side, and the flood fill from them; paper reaching the
  // crop's border away from the page's edges leaks. False without a seed or at the fourth leaking cell
  // (counted to the end when the fill must run whole).
  std::vector<Span> spans(std::size_t(ch), Span{});
  std::uint64_t F = 0;  // filled cells
  int leaks = 0;
  const bool leak_left = x0 - m > 0, leak_top = y0 - m > 0, leak_right = x1 + m < W, leak_bottom = y1 + m < H;
  // A scanline fill: each cell taken is counted once, so the filled cells, their spans and the leaks are
  // those of the component whatever the order.
  auto flood = [&](auto is_paper, bool whole) {
    std::vector<std::pair<i64, i64>> stack;  // taken cells whose row run is still to be walked
    // Cells a … b of row r, none taken before; a leaking cell counts once whichever edges it lies on.
    auto take = [&](i64 a, i64 b, i64 r) {
      if (a > b) return false;
      std::fill_n(filled.begin() + std::ptrdiff_t(crop.cell(a, r)), b - a + 1, std::uint8_t(1));
      F += std::uint64_t(b - a + 1);
      Span& span = spans[std::size_t(r)];
      if (!span.present()) span = {a, b};
      span.start = std::min(span.start, a);
      span.end = std::max(span.end, b);
      auto edge = [&](i64 c) { return int((c == 0 && leak_left) || (c == cw - 1 && leak_right)); };
      leaks += (r == 0 && leak_top) || (r == ch - 1 && leak_bottom) ? int(b - a + 1) : edge(a) + (b != a ? edge(b) : 0);
      return leaks >= 4 && !whole;  // true: give up
    };
    auto fillable = [&](i64 c, i64 r) {
      const std::size_t i = crop.cell(c, r);
      return !filled[i] && is_paper(c, r, i);
    };
    for (i64 r = seeds.y0; r < seeds.y1; ++r)
      for (i64 c = seeds.x0; c < seeds.x1; ++c)
        if (is_paper(c, r, crop.cell(c, r))) {
          if (take(c, c, r)) return false;
          stack.emplace_back(c, r);
        }
    if (stack.empty()) return false;
    while (!stack.empty()) {
      const auto [c, r] = stack.back();
      stack.pop_back();
      i64 a = c, b = c;
      while (a > 0 && fillable(a - 1, r)) --a;
      while (b + 1 < cw && fillable(b + 1, r)) ++b;
      if (take(a, c - 1, r) || take(c + 1, b, r)) return false;
      // One taken cell starts each run of fillable cells above and below [a, b]; its walk takes the rest.
      for (const i64 n : {r - 1, r + 1}) {
        if (n < 0 || n >= ch) continue;
        bool in_run = false;
        for (i64 x = a; x <= b; ++x) {
          if (!fillable(x, n)) {
            in_run = false;
          } else if (!in_run) {
            in_run = true;
            if (take(x, x, n)) return false;
            stack.emplace_back(x, n);
          }
        }
      }
    }
    return leaks < 4;
  };
  // Over all paper first. Another box claims its nearer paper only when this paper reaches into it: the
  // fill then runs again with that split.
  const bool enclosed = flood(eroded, !others.empty());
  std::erase_if(others, [&](const FloatRect& o) { return !reaches_into(filled, cw, ch, o); });
  if (!others.empty()) {
    paper_memo.assign(cells, 0);
    std::fill(filled.begin(), filled.end(), 0);
    std::fill(spans.begin(), spans.end(), Span{});
    F = 0, leaks = 0;
    if (!flood(paper, false)) return std::nullopt;
  } else if (!enclosed) {
    return std::nullopt;
  }

  // 7. The fill must reach around most of the box.
  Cells fill{cw, ch, -1, -1};
  for (i64 r = 0; r < ch; ++r) {
    const Span& s = spans[std::size_t(r)];
    if (!s.present()) continue;
    fill.x0 = std::min(fill.x0, s.start);
    fill.x1 = std::max(fill.x1, s.end + 1);
    fill.y0 = std::min(fill.y0, r);
    fill.y1 = r + 1;
  }
  if (!(fill.x0 <= bx0 + bw / 4 && fill.x1 + bw / 4 >= bx1 && fill.y0 <= by0 + bh / 4 && fill.y1 + bh / 4 >= by1))
    return std::nullopt;

  // 8. Solidity, the near window and the mask with the text rows closed.
  std::uint64_t S = 0;
  for (const auto& s : spans)
    if (s.present()) S += std::uint64_t(s.end + 1 - s.start);
  const bool solid = !dark && S > 0 && 100 * F >= 85 * S;
  const Cells whole{0, 0, cw, ch};
  auto grown = [&](i64 px, i64 py) { return clip(Cells{bx0 - px, by0 - py, bx1 + px, by1 + py}, cw, ch); };
  const Cells near = solid ? whole
                           : grown(i64(std::floor(std::max(0.4 * double(bw), 0.3 * double(bh)))) + 8,
                                   i64(std::floor(0.3 * double(bh))) + 8);
  // Nothing outside the fill's bounding box is filled, so the grids are only walked inside it.
  std::vector<std::uint8_t> mask(cells);
  const Cells near_fill = intersect(near, fill);
  for (i64 r = near_fill.y0; r < near_fill.y1; ++r)
    for (i64 c = near_fill.x0; c < near_fill.x1; ++c) mask[crop.cell(c, r)] = filled[crop.cell(c, r)];
  for (i64 r = std::max<i64>(by0 - (bh / 10 + 3), 0); r < std::min(by1 + bh / 10 + 3, ch); ++r) {
    const Span& s = spans[std::size_t(r)];
    if (!s.present()) continue;
    const i64 from = std::max(s.start, std::max<i64>(bx0 - (bw / 20 + 3), 0));
    const i64 to = std::min({s.end, bx1 + bw / 20 + 3, cw - 1});
    for (i64 c = from; c <= to; ++c) mask[crop.cell(c, r)] = 1;
  }

  // 9. The lettering's ink must lie inside the mask.
  auto ink_coverage = [&](bool span_mode) {
    std::uint64_t ink = 0, covered = 0;
    for (i64 r = by0; r < by1; ++r) {
      i64 from = bx0, to = std::min(bx1, cw);
      const Span& s = spans[std::size_t(r)];
      if (span_mode && s.present()) {
        from = std::max(s.start, bx0);
        to = std::min({bx1, cw, s.end + 1});
      }
      for (i64 c = from; c < to; ++c)
        if (crop.light(c, r) <= 99) {
          ++ink;
          covered += mask[crop.cell(c, r)];
        }
    }
    return ink == 0 ? 1.0 : double(covered) / double(ink);
  };
  Cells wide_window;
  if (ink_coverage(false) < 0.8) {
    if (!solid || ink_coverage(true) < 0.8) return std::nullopt;
    wide_window = whole;
  } else {
    wide_window = solid ? whole
                        : grown(i64(std::floor(std::max(0.9 * double(bw), 0.6 * double(bh)))) + 12,
                                i64(std::floor(0.8 * double(bh))) + 12);
  }

  // 10. The wide grid, made in the fill's grid, which nothing reads past here. Outside the fill's bounding
  // box both grids are empty, so only that box is rewritten.
  std::vector<std::uint8_t>& wide = filled;
  const Cells wide_fill = intersect(wide_window, fill);
  for (i64 r = fill.y0; r < fill.y1; ++r) {
    std::uint8_t* row = wide.data() + crop.cell(0, r);
    const std::uint8_t* masked = mask.data() + crop.cell(0, r);
    const bool kept = r >= wide_fill.y0 && r < wide_fill.y1;
    const i64 k0 = kept ? wide_fill.x0 : fill.x1, k1 = kept ? wide_fill.x1 : fill.x1;  // the fill kept: [k0, k1)
    for (i64 c = fill.x0; c < k0; ++c) row[c] = masked[c];
    for (i64 c = k0; c < k1; ++c) row[c] |= masked[c];
    for (i64 c = std::max(k1, fill.x0); c < fill.x1; ++c) row[c] = masked[c];
  }
  const i64 wt = wide_window.y0, wb = wide_window.y1;

  // 11. The centre column and row, and the sampling step.
  const i64 cxm = std::min((bx0 + bx1) / 2, cw - 1);
  const i64 cym = std::clamp((by0 + by1) / 2, wt, wb - 1);
  const i64 s = std::max<i64>((wb - wt) / 48, 1);
  auto set = [&](i64 r) { return wide[crop.cell(cxm, r)] != 0; };

  // 12. The largest rectangle through the centre column, and the widest one of each height.
  Cells best{};
  i64 best_area = 0;
  std::map<i64, Cells> by_height;
  // The lower rows are walked again for every upper one: each row's run is found once.
  std::vector<std::pair<i64, i64>> runs(static_cast<std::size_t>(ch), {-1, -1});
  auto run_of = [&](i64 r) {
    auto& run = runs[std::size_t(r)];
    if (run.first < 0) run = run_at(wide, cw, r, cxm);
    return run;
  };
  i64 L = 0, R = cw;
  for (i64 g = cym; g >= wt; g -= s) {
    if (!set(g)) break;
    auto [ga, gb] = run_of(g);
    L = std::max(L, ga);
    R = std::min(R, gb);
    if (L >= R) break;
    i64 l2 = L, r2 = R;
    for (i64 e = cym; e < wb; e += s) {
      if (!set(e)) break;
      auto [ea, eb] = run_of(e);
      l2 = std::max(l2, ea);
      r2 = std::min(r2, eb);
      if (l2 >= r2) break;
      const Cells candidate{l2, g, r2, e + 1};
      if (candidate.area() > best_area) {
        best_area = candidate.area();
        best = candidate;
      }
      auto [it, fresh] = by_height.try_emplace(candidate.height(), candidate);
      if (!fresh && candidate.width() > it->second.width()) it->second = candidate;
    }
  }
  if (5 * best_area < 2 * bw * bh) return std::nullopt;

  auto to_page = [&](const Cells& c) {
    const double x = double(c.x0 + cx0) / Wd, y = double(c.y0 + cy0) / Hd;
    return OcrRect{x, y, double(c.x1 + cx0) / Wd - x, double(c.y1 + cy0) / Hd - y};
  };
  BubbleShape shape;
  // 13, 14. The text area and its alternatives.
  shape.fit = to_page(inset(best));
  std::vector<Cells> heights;
  for (const auto& [height, rect] : by_height) heights.push_back(rect);
  std::vector<Cells> taken;
  if (!heights.empty())
    for (std::size_t k = 0; k < 8; ++k) {
      const Cells& c = heights[k * (heights.size() - 1) / 7];
      if (2 * c.area() < bw * bh || std::ranges::find(taken, c) != taken.end()) continue;
      taken.push_back(c);
      shape.fits.push_back(to_page(inset(c)));
    }

  // 15. The inside along the centre column.
  i64 top = cym;
  while (top - 1 >= wt && set(top - 1)) --top;
  i64 end = cym + 1;
  while (end < wb && set(end)) ++end;
  const i64 q = std::max<i64>((end - top) / 60, 1);
  for (i64 r = top; r <= end - 1; r += q) {
    auto [a, b] = run_at(wide, cw, r, cxm);
    shape.room.push_back({double(r + cy0) / Hd, double(a + cx0) / Wd, double(b + cx0) / Wd});
  }

  // 16. The mask image.
  Cells mb{cw, ch, -1, -1};
  for (i64 r = fill.y0; r < fill.y1; ++r)
    for (i64 c = fill.x0; c < fill.x1; ++c)
      if (mask[crop.cell(c, r)]) {
        mb.x0 = std::min(mb.x0, c);
        mb.y0 = std::min(mb.y0, r);
        mb.x1 = std::max(mb.x1, c + 1);
        mb.y1 = r + 1;
      }
  shape.bbox = to_page(mb);
  if (mask_image == MaskImage::Encode) {
    auto url = mask_data_url(mask, cw, mb);
    if (!url) return std::nullopt;
    shape.mask = std::move(*url);
  }
  // 17.
  shape.interior = to_page(fill);
  return shape;
}

}  // namespace pln
