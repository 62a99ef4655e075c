/*
 * Splits a page into text regions by recursion: segment_regions shrinks a rectangle to its ink,
 * tries horizontal bands, then vertical strips, and only then split_components. The profiles given
 * to find_cuts count ink per row or column of the shrunk rectangle, so the offsets it returns are
 * added to that rectangle's corner before descending. Results are appended in reading order, which
 * is why strips and the neighbours within a row are turned round for right-to-left pages.
 */
#include "ocr/regions.hpp"

#include <algorithm>

namespace pln {
namespace {

constexpr std::uint8_t kInk = 170;  // a pixel below this is ink
// A rectangle reached at this depth is kept whole, which bounds the recursion.
constexpr std::uint32_t kMaxDepth = 8;
// A rectangle whose ink is narrower or lower than this many pixels yields no region.
constexpr std::uint32_t kMinInkBox = 12;

bool ink(const GreyImage& img, std::uint32_t x, std::uint32_t y) { return img.at(x, y) < kInk; }

std::optional<PixelRect> ink_box(const GreyImage& page, const PixelRect& r) {
  // The box starts inside out, so the first ink pixel sets all four sides.
  PixelRect b{r.x1, r.y1, r.x0, r.y0};
  bool any = false;
  for (std::uint32_t y = r.y0; y < r.y1; ++y)
    for (std::uint32_t x = r.x0; x < r.x1; ++x)
      if (ink(page, x, y)) {
        any = true;
        b = {std::min(b.x0, x), std::min(b.y0, y), std::max(b.x1, x + 1), std::max(b.y1, y + 1)};
      }
  if (!any) return std::nullopt;
  return b;
}

// Ink counts per row (across = false) or per column (across = true) of the rectangle.
std::vector<std::uint32_t> ink_counts(const GreyImage& img, const PixelRect& r, bool columns) {
  std::vector<std::uint32_t> counts(columns ? r.x1 - r.x0 : r.y1 - r.y0);
  for (std::uint32_t y = r.y0; y < r.y1; ++y)
    for (std::uint32_t x = r.x0; x < r.x1; ++x)
      if (ink(img, x, y)) ++counts[columns ? x - r.x0 : y - r.y0];
  return counts;
}

// Per row (or column): no ink within `band` pixels of either end of it.
std::vector<std::uint8_t> edges_clean(const GreyImage& img, const PixelRect& r, bool columns, std::uint32_t band) {
  const std::uint32_t n = columns ? r.x1 - r.x0 : r.y1 - r.y0;
  const std::uint32_t len = columns ? r.y1 - r.y0 : r.x1 - r.x0;
  std::vector<std::uint8_t> clean(n, 1);
  for (std::uint32_t i = 0; i < n; ++i)
    for (std::uint32_t k = 0; k < len && clean[i]; ++k) {
      // When the line is no longer than two bands, the bands meet and every pixel is tested.
      if (k >= band && k + band < len) continue;  // only the two edge bands
      const std::uint32_t x = columns ? r.x0 + i : r.x0 + k, y = columns ? r.y0 + k : r.y0 + i;
      if (ink(img, x, y)) clean[i] = 0;
    }
  return clean;
}

// Rows between runs of at least `gap` separators become segments; shorter runs are bridged.
std::vector<Segment> segments_between(const std::vector<std::uint8_t>& separator, std::uint32_t gap) {
  std::vector<Segment> out;
  bool open = false;
  std::uint32_t start = 0, last = 0;
  for (std::uint32_t i = 0; i < separator.size(); ++i) {
    if (separator[i]) continue;
    // The difference counts the separators since the last content row. With a gap of 3, content at
    // 0–4 and 7–9 is bridged into 0–10, while content at 0–4 and 8–9 gives 0–5 and 8–10.
    // Separators before the first and after the last content belong to no segment.
    if (open && i - last - 1 >= std::max(gap, 1u)) {
      out.push_back({start, last + 1});
      start = i;
    }
    if (!open) {
      open = true;
      start = i;
    }
    last = i;
  }
  if (open) out.push_back({start, last + 1});
  return out;
}

bool heavy_within(std::span<const std::uint32_t> p, std::uint32_t heavy, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < std::min(to, p.size()); ++i)
    if (p[i] >= heavy) return true;
  return false;
}

// Each maximal run of rows where `in_run` holds, from k to l, passes `keep(k, l)` to be marked.
template <class InRun, class Keep>
std::vector<std::uint8_t> mark_runs(std::size_t n, InRun in_run, Keep keep) {
  std::vector<std::uint8_t> marks(n, 0);
  for (std::size_t k = 0; k < n;) {
    if (!in_run(k)) {
      ++k;
      continue;
    }
    std::size_t l = k;
    while (l < n && in_run(l)) ++l;
    if (keep(k, l)) std::fill(marks.begin() + std::ptrdiff_t(k), marks.begin() + std::ptrdiff_t(l), 1);
    k = l;
  }
  return marks;
}

}  // namespace

// Column values come from the width and row values from the height. A 1000 × 2000 page asks for
// gaps of about 6 pixels between columns and 12 between rows, and for segments of at least 40 and
// 80; the floor of 3 matters on small pages.
CutParams cut_params(std::uint32_t width, std::uint32_t height) {
  auto gap = [](double v) { return clamp_pixel(std::max(v, 3.0)); };
  return {gap(0.006 * width), gap(0.006 * height), gap(0.003 * width), gap(0.003 * height), width / 25, height / 25};
}

// Joins the first segment that is too short to the neighbour across the narrower gap, the earlier
// one on a tie, then searches again from the start. With a minimum of 40, the segments 0–100,
// 110–120 and 150–300 become 0–120 and 150–300, as 10 is less than 30. Each round removes one
// segment, so the loop ends, and a last remaining segment stays however short it is.
std::vector<Segment> merge_short_segments(std::vector<Segment> s, std::uint32_t min_size) {
  while (s.size() >= 2) {
    auto it = std::ranges::find_if(s, [&](const Segment& g) { return g.end - g.start < min_size; });
    if (it == s.end()) break;
    std::size_t i = std::size_t(it - s.begin()), other;
    if (i == 0)
      other = 1;
    else if (i + 1 == s.size())
      other = i - 1;
    else
      other = s[i].start - s[i - 1].end <= s[i + 1].start - s[i].end ? i - 1 : i + 1;
    const std::size_t first = std::min(i, other), second = std::max(i, other);
    s[first].end = s[second].end;
    s.erase(s.begin() + std::ptrdiff_t(second));
  }
  return s;
}

// Tries three kinds of gutter, strictest first, and returns the first result with at least two
// segments; the last try may return one or none, which callers take as no cut. The profiles `p`,
// `e` and `art` are indexed together and must have the same length.
std::vector<Segment> find_cuts(std::span<const std::uint32_t> p, std::span<const std::uint8_t> e, std::uint32_t a,
                               std::uint32_t b, std::uint32_t c, std::span<const std::uint32_t> art, std::uint32_t d) {
  const std::size_t n = p.size();
  // Across an extent of 800 pixels, a row counts as blank with up to 2 ink pixels, as light with
  // up to 200, and as heavy, like a frame line, from 400.
  const std::uint32_t o = std::max(1u, a / 400), light = a / 4, heavy = a / 2;

  std::vector<std::uint8_t> blank(n);
  for (std::size_t i = 0; i < n; ++i) blank[i] = p[i] <= o;
  auto cuts = merge_short_segments(segments_between(blank, b), c);
  if (cuts.size() >= 2) return cuts;

  // Gutters between framed panels: light rows between two frame lines, their edges mostly clean.
  auto framed = mark_runs(
      n, [&](std::size_t i) { return p[i] <= light; },
      [&](std::size_t k, std::size_t l) {
        const std::size_t len = l - k;
        std::size_t clean = 0;
        for (std::size_t i = k; i < l; ++i) clean += e[i] != 0;
        // The upper limit on the length keeps a tall but sparse band of content from passing as a
        // gutter. The share of clean rows is compared in integers: of 10 rows, 6 must be clean.
        return b <= len && len < c && heavy_within(p, heavy, k >= 4 ? k - 4 : 0, k) &&
               heavy_within(p, heavy, l, l + 4) && 10 * clean >= 6 * len;
      });
  cuts = merge_short_segments(segments_between(framed, b), c);
  if (cuts.size() >= 2) return cuts;

  // Gutters that only the artwork shows, the lettering painted out.
  auto art_gaps = mark_runs(
      n, [&](std::size_t i) { return art[i] <= o; },
      [&](std::size_t m, std::size_t M) {
        const std::size_t len = M - m;
        // Edges are not tested here, but heavy rows of the unpainted profile must still lie within
        // 4 rows on both sides, so the blank left by painted-out lettering is no gutter by itself.
        return d <= len && len < c && heavy_within(p, heavy, m >= 4 ? m - 4 : 0, m) && heavy_within(p, heavy, M, M + 4);
      });
  return merge_short_segments(segments_between(art_gaps, d), c);
}

// Cells are labelled 0 for unvisited, 1 for background and 2 upwards for components. The rectangle
// must not be empty, since w - 1 and h - 1 would wrap; segment_regions only passes boxes of at
// least kMinInkBox each way.
std::optional<std::vector<PixelRect>> split_components(const GreyImage& page, PixelRect rect, bool rtl) {
  const std::uint32_t w = rect.x1 - rect.x0, h = rect.y1 - rect.y0;
  std::vector<std::uint32_t> label(std::size_t(w) * h, 0);
  auto at = [&](std::uint32_t x, std::uint32_t y) -> std::uint32_t& { return label[std::size_t(y) * w + x]; };
  auto bright = [&](std::uint32_t x, std::uint32_t y) { return !ink(page, rect.x0 + x, rect.y0 + y); };
  std::vector<std::pair<std::uint32_t, std::uint32_t>> stack;

  // The background: bright pixels reachable from the border.
  auto seed = [&](std::uint32_t x, std::uint32_t y) {
    if (at(x, y) == 0 && bright(x, y)) {
      at(x, y) = 1;
      stack.emplace_back(x, y);
    }
  };
  for (std::uint32_t x = 0; x < w; ++x) {
    seed(x, 0);
    seed(x, h - 1);
  }
  for (std::uint32_t y = 0; y < h; ++y) {
    seed(0, y);
    seed(w - 1, y);
  }
  // A four-way fill on an explicit stack, so a large area cannot exhaust the call stack. Cells are
  // marked when pushed, not when popped, so none is stacked twice; the caller marks and pushes the
  // starting cells itself.
  auto flood = [&](auto&& accept, std::uint32_t mark, auto&& on_cell) {
    while (!stack.empty()) {
      auto [x, y] = stack.back();
      stack.pop_back();
      on_cell(x, y);
      auto push = [&](std::uint32_t nx, std::uint32_t ny) {
        if (at(nx, ny) == 0 && accept(nx, ny)) {
          at(nx, ny) = mark;
          stack.emplace_back(nx, ny);
        }
      };
      if (x > 0) push(x - 1, y);
      if (x + 1 < w) push(x + 1, y);
      if (y > 0) push(x, y - 1);
      if (y + 1 < h) push(x, y + 1);
    }
  };
  // The background has to be complete before the scan below, which takes each cell still at 0 as
  // part of a component.
  flood(bright, 1, [](std::uint32_t, std::uint32_t) {});

  // Everything else: ink, and the bright insides it encloses.
  std::vector<PixelRect> boxes;
  const double min_area = 0.08 * double(w) * double(h);
  std::uint32_t next = 2;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      if (at(x, y) != 0) continue;
      const std::uint32_t mark = next++;
      at(x, y) = mark;
      stack.emplace_back(x, y);
      PixelRect b{x, y, x + 1, y + 1};
      // Accepting both ink and bright cells joins a frame with what it encloses; only cells that
      // already have a label stop the fill.
      flood([](std::uint32_t, std::uint32_t) { return true; }, mark,
            [&](std::uint32_t cx, std::uint32_t cy) {
              b = {std::min(b.x0, cx), std::min(b.y0, cy), std::max(b.x1, cx + 1), std::max(b.y1, cy + 1)};
            });
      if (double(b.x1 - b.x0) * double(b.y1 - b.y0) >= min_area)
        boxes.push_back({rect.x0 + b.x0, rect.y0 + b.y0, rect.x0 + b.x1, rect.y0 + b.y1});
    }
  if (boxes.size() < 2) return std::nullopt;

  auto area = [](const PixelRect& r) { return double(r.x1 - r.x0) * double(r.y1 - r.y0); };
  double overlaps = 0, areas = 0;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    areas += area(boxes[i]);
    for (std::size_t j = i + 1; j < boxes.size(); ++j) {
      const PixelRect &a = boxes[i], &b = boxes[j];
      const double ow = std::max(0.0, double(std::min(a.x1, b.x1)) - double(std::max(a.x0, b.x0)));
      const double oh = std::max(0.0, double(std::min(a.y1, b.y1)) - double(std::max(a.y0, b.y0)));
      // One pair sharing more than a quarter of the smaller box rejects the whole split, since the
      // regions would read the same content twice.
      if (ow * oh > 0.25 * std::min(area(a), area(b))) return std::nullopt;
      overlaps += ow * oh;
    }
  }
  // Shared area is subtracted so that it does not count twice. Two separate boxes of 45 % each
  // cover 90 % and pass; at 40 % each they do not, and the caller keeps the rectangle whole.
  if (areas - overlaps < 0.85 * double(w) * double(h)) return std::nullopt;

  std::ranges::stable_sort(boxes, {}, &PixelRect::y0);
  std::vector<std::vector<PixelRect>> rows;
  for (const auto& b : boxes) {
    auto joins = [&](const PixelRect& o) {
      // Negative when the boxes do not meet. Boxes spanning 0–100 and 40–140 share 60 rows, more
      // than half of 100, and join; 0–100 and 60–160 share 40 and do not.
      const double overlap = double(std::min(b.y1, o.y1)) - double(std::max(b.y0, o.y0));
      return overlap > 0.5 * double(std::min(b.y1 - b.y0, o.y1 - o.y0));
    };
    if (!rows.empty() && std::ranges::any_of(rows.back(), joins))
      rows.back().push_back(b);
    else
      rows.push_back({b});
  }
  std::vector<PixelRect> out;
  for (auto& row : rows) {
    std::ranges::stable_sort(row, [&](const PixelRect& a, const PixelRect& b) {
      // The sum of both edges is twice the centre, which orders boxes by centre without rounding;
      // 64 bits keep it from overflowing.
      return rtl ? std::uint64_t(a.x0) + a.x1 > std::uint64_t(b.x0) + b.x1
                 : std::uint64_t(a.x0) + a.x1 < std::uint64_t(b.x0) + b.x1;
    });
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

void segment_regions(const GreyImage& page, const GreyImage& whitened, PixelRect r, bool rtl, const CutParams& params,
                     std::uint32_t depth, std::vector<PixelRect>& out) {
  if (r.x0 >= r.x1 || r.y0 >= r.y1) return;
  // Shrinking first removes the margins, so thresholds based on the extent measure the content and
  // not the blank around it.
  auto found = ink_box(page, r);
  if (!found) return;
  const PixelRect B = *found;
  const std::uint32_t bw = B.x1 - B.x0, bh = B.y1 - B.y0;
  if (bw < kMinInkBox || bh < kMinInkBox) return;
  if (depth >= kMaxDepth) {
    out.push_back(B);
    return;
  }

  // Bands, top to bottom.
  auto rows =
      find_cuts(ink_counts(page, B, false), edges_clean(page, B, false, std::max(2u, bw / 100)), bw, params.row_min_gap,
                params.row_min_size, ink_counts(whitened, B, false), params.row_min_art_gap);
  if (rows.size() >= 2) {
    for (const auto& s : rows)
      segment_regions(page, whitened, {B.x0, B.y0 + s.start, B.x1, B.y0 + s.end}, rtl, params, depth + 1, out);
    return;
  }
  // Strips, in reading direction.
  auto cols = find_cuts(ink_counts(page, B, true), edges_clean(page, B, true, std::max(2u, bh / 100)), bh,
                        params.col_min_gap, params.col_min_size, ink_counts(whitened, B, true), params.col_min_art_gap);
  if (cols.size() >= 2) {
    if (rtl) std::ranges::reverse(cols);
    for (const auto& s : cols)
      segment_regions(page, whitened, {B.x0 + s.start, B.y0, B.x0 + s.end, B.y1}, rtl, params, depth + 1, out);
    return;
  }
  if (auto parts = split_components(page, B, rtl))
    out.insert(out.end(), parts->begin(), parts->end());
  else
    out.push_back(B);
}

}  // namespace pln
