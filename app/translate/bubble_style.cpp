/*
 * Measures how a block's lettering looks from the page's pixels. measure_bubble_style first finds
 * the paper's tone, then sorts the pixels into ink, paper and neither; the colours come from the
 * first two, and the ink grid gives slant, stroke, letter height and pitch. Thresholds on lengths
 * are mostly multiples of O, the block's line height in pixels, so they follow the page's
 * resolution. page_stroke_median then reduces the styles of many blocks to one stroke width.
 */
#include "translate/bubble_style.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ocr/bubble_measure.hpp"

namespace pln {
namespace {

using i64 = std::int64_t;

// The block's ink as a grid of its own pixels, row-major.
struct InkGrid {
  i64 bw = 0, bh = 0;
  std::vector<std::uint8_t> ink;
  bool at(i64 j, i64 i) const { return ink[std::size_t(i * bw + j)] != 0; }
};

// The values must not be empty. An even count gives the upper of the two middle values: 2, 3, 5, 9
// gives 5.
template <class T>
T element_at_half(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The ink columns of each row, so the nine slant passes visit only ink.
struct InkRows {
  std::vector<i64> columns;
  std::vector<std::size_t> starts;  // row i's columns are [starts[i], starts[i + 1])
  explicit InkRows(const InkGrid& g) {
    for (i64 i = 0; i < g.bh; ++i) {
      starts.push_back(columns.size());
      for (i64 j = 0; j < g.bw; ++j)
        if (g.at(j, i)) columns.push_back(j);
    }
    // The closing entry gives the last row an end as well, so starts holds bh + 1 entries.
    starts.push_back(columns.size());
  }
};

// Cuts the block into bands of d rows, shifts each row by its distance from the band's middle
// times s, and sums the squared column counts. A shear that sets the strokes upright piles their
// ink into few columns, which squaring rewards: 10 pixels in one column score 100, but spread
// evenly over five columns only 20.
double slant_score(const InkGrid& g, const InkRows& rows, i64 d, float s) {
  double total = 0;
  // The extra d + 2 columns and the offset d / 2 + 1 below leave room on both sides: the steepest
  // shear, 0.45, moves a row by less than a quarter of d before rounding.
  std::vector<std::uint64_t> counters(std::size_t(g.bw + d + 2));
  for (i64 start = 0; start < g.bh; start += d) {
    const i64 end = std::min(start + d, g.bh);
    const float mid = float(start + end) / 2.0f;
    std::fill(counters.begin(), counters.end(), 0);
    for (i64 i = start; i < end; ++i) {
      // The shift is the same for every pixel of a row.
      const i64 shift = i64(std::round((float(i) - mid) * s)) + d / 2 + 1;
      for (std::size_t n = rows.starts[std::size_t(i)]; n < rows.starts[std::size_t(i) + 1]; ++n) {
        const i64 k = shift + rows.columns[n];
        if (k >= 0 && k < i64(counters.size())) ++counters[std::size_t(k)];
      }
    }
    for (auto c : counters) total += double(c) * double(c);
  }
  return total;
}

float measure_slant(const InkGrid& g, double O) {
  i64 d = i64(clamp_pixel(std::round(O)));
  // d is the step of the band loop and must stay positive. The caller lets no grid under 8 rows
  // through, so a band of 4 always fits.
  d = d < 4 ? 4 : std::min(d, g.bh);
  const InkRows rows(g);
  std::array<double, 9> scores{};
  for (std::size_t i = 0; i < kShears.size(); ++i) scores[i] = slant_score(g, rows, d, kShears[i]);
  return choose_slant(scores);
}

// Takes the typical length of the horizontal ink runs, leaving out those of 0.4 O or more, which
// are too long to be one stroke's width. With O = 40, runs below 16 pixels count, and a middle
// value of 6 gives 0.15.
float measure_stroke(const InkGrid& g, double O) {
  std::vector<i64> runs;
  for (i64 i = 0; i < g.bh; ++i) {
    i64 n = 0;
    // j goes one past the last column so that a run touching the right edge is closed and counted
    // too.
    for (i64 j = 0; j <= g.bw; ++j) {
      if (j < g.bw && g.at(j, i)) {
        ++n;
        continue;
      }
      if (n > 0 && double(n) < 0.4 * O) runs.push_back(n);
      n = 0;
    }
  }
  return runs.empty() ? 0.0f : float(double(element_at_half(std::move(runs))) / O);
}

struct Lines {
  double k = 0;      // letter height in pixels
  double pitch = 0;  // line pitch in pixels
};

// Finds text lines as bands of rows with at least two ink pixels each. Bands lower than 0.3 O are
// dropped, so a stray mark between lines does not become a line.
Lines measure_lines(const InkGrid& g, double O) {
  std::vector<std::pair<i64, i64>> lines;
  i64 start = -1;
  for (i64 i = 0; i <= g.bh; ++i) {
    i64 count = 0;
    if (i < g.bh)
      for (i64 j = 0; j < g.bw && count < 2; ++j) count += g.at(j, i);
    if (count >= 2) {
      if (start < 0) start = i;
      continue;
    }
    if (start >= 0 && double(i - start) >= 0.3 * O) lines.emplace_back(start, i);
    start = -1;
  }
  if (lines.empty()) return {};
  std::vector<i64> heights;
  for (auto [s, e] : lines) heights.push_back(e - s);
  const double k = double(element_at_half(std::move(heights)));
  // Lines that run into each other form one tall band; a height outside this range returns zeros,
  // which sends the caller to glyph_height.
  if (k < 0.45 * O || k > 1.05 * O) return {};
  if (lines.size() < 2) return {k, 0};
  const auto [s0, e0] = lines.front();
  const auto [s1, e1] = lines.back();
  // The distance between the first and last centres is divided by the gaps: bands 10–40, 60–90 and
  // 110–140 have centres 25, 75 and 125, so the pitch is 100 / 2 = 50.
  const double pitch = (double(s1 + e1) / 2 - double(s0 + e0) / 2) / double(lines.size() - 1);
  return {k, k <= pitch && pitch <= 2.2 * k ? pitch : 0};
}

// The letter height from the 4-connected groups of ink when the rows gave none.
double glyph_height(const InkGrid& g, double O) {
  std::vector<std::uint8_t> seen(g.ink.size());
  std::vector<i64> heights, stack;
  for (i64 start = 0; start < i64(g.ink.size()); ++start) {
    if (!g.ink[std::size_t(start)] || seen[std::size_t(start)]) continue;
    // A cell is marked when it is pushed, not when it is popped, so no cell enters the stack
    // twice.
    seen[std::size_t(start)] = 1;
    stack.push_back(start);
    i64 pixels = 0, left = g.bw, right = -1, top = g.bh, bottom = -1;
    while (!stack.empty()) {
      const i64 cell = stack.back();
      stack.pop_back();
      const i64 j = cell % g.bw, i = cell / g.bw;
      ++pixels;
      left = std::min(left, j), right = std::max(right, j), top = std::min(top, i), bottom = std::max(bottom, i);
      auto visit = [&](i64 nj, i64 ni) {
        if (nj < 0 || ni < 0 || nj >= g.bw || ni >= g.bh) return;
        const std::size_t n = std::size_t(ni * g.bw + nj);
        if (g.ink[n] && !seen[n]) seen[n] = 1, stack.push_back(i64(n));
      };
      visit(j - 1, i), visit(j + 1, i), visit(j, i - 1), visit(j, i + 1);
    }
    const i64 height = bottom - top + 1, width = right - left + 1;
    // Leaves out specks and groups too large to be a letter, such as a piece of the balloon's
    // outline; the floor of 12 lets groups of 4 rows count in a very low block.
    if (height >= 4 && pixels >= 6 && 3 * height <= std::max<i64>(g.bh, 12) && 3 * width <= g.bw)
      heights.push_back(height);
  }
  // Fewer than eight groups are too few to judge by.
  if (heights.size() < 8) return 0;
  std::sort(heights.begin(), heights.end());
  // With ten groups this is the eighth lowest, so small marks weigh less than at the middle. The
  // height is kept only when O is more than four times as large: for O = 100, 20 is kept and 30
  // gives 0.
  const double glyph = double(heights[7 * heights.size() / 10]);
  return 4 * glyph < O ? glyph : 0;
}

}  // namespace

// With an upright score of 1000, a best of 1040 at 0.2 still gives 0, while 1100 gives 0.2. A win
// at 0.1 also gives 0; the next best shear is not tried.
float choose_slant(const std::array<double, 9>& scores) {
  const double s0 = std::max(scores[0], 1.0);
  double best = s0;
  float best_shear = 0;
  for (std::size_t i = 0; i < kShears.size(); ++i)
    if (scores[i] > best) best = scores[i], best_shear = kShears[i];
  return best > 1.05 * s0 && best_shear >= 0.15f ? best_shear : 0.0f;
}

std::uint8_t block_tone(const GreyImage& grey, const OcrRect& box, bool dark) {
  const auto [x0, y0, x1, y1] = block_pixels(grey, box);
  std::uint64_t histogram[256] = {};
  std::uint64_t counted = 0;
  for (std::uint32_t y = y0; y < y1; ++y)
    for (std::uint32_t x = x0; x < x1; ++x) {
      const std::uint8_t v = grey.at(x, y);
      // Only values on the paper's side count, so heavy lettering cannot pull the tone towards the
      // ink.
      if (dark ? v <= 99 : v >= 155) ++histogram[v], ++counted;
    }
  if (counted == 0) return dark ? 0 : 255;
  std::uint64_t below = 0;
  for (int v = 0; v < 256; ++v) {
    below += histogram[v];
    if (2 * below >= counted) return std::uint8_t(v);
  }
  return 255;
}

Rgb median_colour(std::span<const Rgb> samples, Rgb fallback) {
  if (samples.empty()) return fallback;
  Rgb out{};
  std::vector<std::uint8_t> channel(samples.size());
  for (std::size_t c = 0; c < 3; ++c) {
    for (std::size_t i = 0; i < samples.size(); ++i) channel[i] = samples[i][c];
    // The partial sort reorders channel, which is refilled for the next one. Channels are picked
    // separately, so the result can be a colour that no sample has.
    std::nth_element(channel.begin(), channel.begin() + std::ptrdiff_t(channel.size() / 2), channel.end());
    out[c] = channel[channel.size() / 2];
  }
  return out;
}

BubbleStyle measure_bubble_style(const PagePixels* pixels, const OcrBox& block) {
  BubbleStyle style;
  if (!pixels) return style;
  style.measured = true;
  const GreyImage& grey = pixels->grey;
  const Image& rgb = pixels->rgb;
  const OcrRect rect = rect_of(block);
  const bool dark = is_dark_box(grey, rect);
  const std::uint8_t tone = block_tone(grey, rect, dark);
  // For light paper of tone 200, tau is 100: a grey of 100 or less is ink, 175 to 225 is paper,
  // and the rest is neither.
  const int tau = std::max(dark ? (255 - tone) / 2 : tone / 2, 40);

  const auto [x0, y0, x1, y1] = block_pixels(grey, rect);
  InkGrid g{x1 > x0 ? i64(x1 - x0) : 0, y1 > y0 ? i64(y1 - y0) : 0, {}};
  g.ink.resize(std::size_t(g.bw * g.bh));
  std::vector<Rgb> ink, paper;
  for (i64 i = 0; i < g.bh; ++i)
    for (i64 j = 0; j < g.bw; ++j) {
      const std::uint32_t x = x0 + std::uint32_t(j), y = y0 + std::uint32_t(i);
      const int diff = std::abs(int(grey.at(x, y)) - int(tone));
      // Pixels in between, such as the smoothed edges of letters, would tint both colours, so they
      // join neither.
      if (diff < tau && diff > 25) continue;
      const std::uint8_t* p = rgb.pixels.data() + std::size_t(y) * rgb.stride() + std::size_t(x) * rgb.channels;
      const Rgb colour = rgb.channels >= 3 ? Rgb{p[0], p[1], p[2]} : Rgb{p[0], p[0], p[0]};
      if (diff >= tau) {
        g.ink[std::size_t(i * g.bw + j)] = 1;
        ink.push_back(colour);
      } else {
        paper.push_back(colour);
      }
    }
  style.ink = median_colour(ink, dark ? Rgb{255, 255, 255} : Rgb{17, 17, 17});
  style.paper = median_colour(paper, Rgb{tone, tone, tone});

  const double H = grey.height;
  const double O = block.line_h * H > 1 ? block.line_h * H : 1.0;  // not a number counts as 1
  // Tone and colours are already set here, so a tiny block still returns them, with its other
  // measures left at 0.
  if (g.bw < 8 || g.bh < 8) return style;
  style.slant = measure_slant(g, O);
  style.stroke = measure_stroke(g, O);
  Lines lines = measure_lines(g, O);
  if (lines.k == 0) lines = {glyph_height(g, O), 0};
  style.ink_h = lines.k / H;
  style.pitch = lines.pitch / H;
  return style;
}

// Strokes are relative to line height, so blocks lettered in different sizes can be compared.
float page_stroke_median(std::span<const BubbleStyle> styles) {
  std::vector<float> strokes;
  for (const auto& s : styles)
    if (s.measured && s.stroke > 0) strokes.push_back(s.stroke);
  return strokes.empty() ? 0.0f : element_at_half(std::move(strokes));
}

}  // namespace pln
