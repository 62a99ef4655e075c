/*
 * Scales interleaved 8-bit images in two ways. One averages whole source pixels in integers,
 * giving each output pixel a rectangle of them. The other weights source pixels with a chosen
 * filter: the weights for both axes are computed once, then each output row is summed down the
 * columns into a float row and from there across into bytes. Both raise a zero target size to 1
 * and return zeroed pixels for an empty source, before any span or weight is computed, since that
 * arithmetic needs at least one source pixel.
 */
#include "image/resample.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

namespace pln {
namespace {

// For each output position along one axis: the first source position and the weights that follow it.
struct Axis {
  std::vector<std::uint32_t> start;
  // May be less than `taps`, near the image's edges for instance; the slots left over stay zero
  // and are not read.
  std::vector<std::uint32_t> count;
  std::vector<float> weights;  // `taps` per output position
  std::uint32_t taps = 0;
};

// Falls to zero at distance 1 for Triangle, 2 for CatmullRom and 3 for the last case, which must
// match `support` in axis_weights. CatmullRom and the last case go negative in places: CatmullRom
// at 1.5 gives -0.0625.
double kernel(Filter filter, double x) {
  x = std::fabs(x);
  if (filter == Filter::Triangle) return x < 1 ? 1 - x : 0;
  if (filter == Filter::CatmullRom) {
    constexpr double a = -0.5;
    if (x < 1) return ((a + 2) * x - (a + 3)) * x * x + 1;
    if (x < 2) return ((a * x - 5 * a) * x + 8 * a) * x - 4 * a;
    return 0;
  }
  // The formula below would divide zero by zero here; its limit is 1.
  if (x < 1e-8) return 1;
  if (x >= 3) return 0;
  const double px = std::numbers::pi * x;
  return 3 * std::sin(px) * std::sin(px / 3) / (px * px);
}

Axis axis_weights(std::uint32_t src, std::uint32_t dst, Filter filter) {
  Axis axis;
  const double scale = double(src) / dst;
  // Shrinking stretches the kernel so that source pixels between output centres still count;
  // enlarging leaves it at its own width.
  const double widen = std::max(scale, 1.0);
  const double support = filter == Filter::Triangle ? 1.0 : filter == Filter::CatmullRom ? 2.0 : 3.0;
  const double radius = filter == Filter::Box ? scale / 2 : support * widen;
  // Rounding the two ends outwards adds less than one pixel each, hence the two spare slots.
  axis.taps = std::uint32_t(std::ceil(radius * 2)) + 2;
  axis.start.resize(dst);
  axis.count.resize(dst);
  axis.weights.assign(std::size_t(dst) * axis.taps, 0.0f);
  std::vector<double> w(axis.taps);
  for (std::uint32_t i = 0; i < dst; ++i) {
    const double centre = (i + 0.5) * scale;
    const auto first = std::uint32_t(std::clamp(std::floor(centre - radius), 0.0, double(src - 1)));
    // At least one pixel is kept, so `w[0]` below is always valid.
    const auto end = std::uint32_t(std::clamp(std::ceil(centre + radius), double(first + 1), double(src)));
    const std::uint32_t n = std::min(end - first, axis.taps);
    double sum = 0;
    for (std::uint32_t k = 0; k < n; ++k) {
      const double j = first + k;
      // Going from 3 pixels to 2, output 0 covers [0, 1.5): overlaps 1 and 0.5, so weights 2/3 and
      // 1/3.
      if (filter == Filter::Box)  // the overlap of source pixel [j, j+1) with [centre-r, centre+r)
        w[k] = std::max(0.0, std::min(j + 1, centre + radius) - std::max(j, centre - radius));
      else
        w[k] = kernel(filter, (j + 0.5 - centre) / widen);
      sum += w[k];
    }
    if (sum == 0) {  // nothing fell inside: take the nearest pixel
      w[0] = 1;
      sum = 1;
      for (std::uint32_t k = 1; k < n; ++k) w[k] = 0;
    }
    axis.start[i] = first;
    axis.count[i] = n;
    // Dividing by the sum keeps a flat colour flat, even where the edge cuts the kernel short.
    for (std::uint32_t k = 0; k < n; ++k) axis.weights[std::size_t(i) * axis.taps + k] = float(w[k] / sum);
  }
  return axis;
}

// One output row across: each output pixel from its run of source pixels.
template <std::uint32_t Ch>
void across_row(const float* src, const Axis& across, std::uint8_t* dst, std::uint32_t width) {
  for (std::uint32_t x = 0; x < width; ++x) {
    const float* w = across.weights.data() + std::size_t(x) * across.taps;
    const float* px = src + std::size_t(across.start[x]) * Ch;
    float acc[Ch] = {};
    for (std::uint32_t k = 0; k < across.count[x]; ++k, px += Ch)
      for (std::uint32_t c = 0; c < Ch; ++c) acc[c] += w[k] * px[c];
    // Negative weights can push a sum outside 0 to 255, so it is clamped before the cast, which is
    // undefined for values out of range. Adding 0.5 rounds to nearest.
    for (std::uint32_t c = 0; c < Ch; ++c)
      dst[std::size_t(x) * Ch + c] = std::uint8_t(std::min(std::max(acc[c] + 0.5f, 0.0f), 255.0f));
  }
}

// The source span [first, end) of each output position along one axis of box_shrink; never empty.
std::vector<std::pair<std::uint32_t, std::uint32_t>> box_spans(std::uint32_t src, std::uint32_t dst) {
  // Both ends round up, so a pixel belongs to the span its left edge falls in: 5 to 2 gives [0, 3)
  // and [3, 5). When enlarging, the clamps make neighbouring outputs share a pixel.
  const float r = float(src) / float(dst);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> spans(dst);
  for (std::uint32_t o = 0; o < dst; ++o) {
    const float at = float(o) * r;
    const double first = std::min<double>(std::ceil(at), src - 1);
    const double end = std::clamp<double>(std::ceil(at + r), first + 1, src);
    spans[o] = {std::uint32_t(first), std::uint32_t(end)};
  }
  return spans;
}

}  // namespace

Image box_shrink(const Image& source, std::uint32_t width, std::uint32_t height) {
  width = std::max(width, 1u);
  height = std::max(height, 1u);
  const std::uint32_t ch = source.channels;
  Image out{width, height, ch, {}};
  out.pixels.assign(std::size_t(width) * height * ch, 0);
  if (source.width == 0 || source.height == 0) return out;
  const auto across = box_spans(source.width, width), down = box_spans(source.height, height);
  std::vector<std::uint64_t> sums(std::size_t(width) * ch);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::fill(sums.begin(), sums.end(), 0);
    const auto [y0, y1] = down[y];
    for (std::uint32_t sy = y0; sy < y1; ++sy) {
      const std::uint8_t* row = source.pixels.data() + std::size_t(sy) * source.stride();
      for (std::uint32_t x = 0; x < width; ++x) {
        std::uint64_t* sum = sums.data() + std::size_t(x) * ch;
        for (std::uint32_t sx = across[x].first; sx < across[x].second; ++sx)
          for (std::uint32_t c = 0; c < ch; ++c) sum[c] += row[std::size_t(sx) * ch + c];
      }
    }
    std::uint8_t* dst = out.pixels.data() + std::size_t(y) * out.stride();
    for (std::uint32_t x = 0; x < width; ++x) {
      // Spans are never empty, so this is at least 1. Adding half of it rounds to nearest: a sum
      // of 8 over 3 pixels gives 3.
      const std::uint64_t count = std::uint64_t(across[x].second - across[x].first) * (y1 - y0);
      for (std::uint32_t c = 0; c < ch; ++c)
        dst[std::size_t(x) * ch + c] = std::uint8_t((sums[std::size_t(x) * ch + c] + count / 2) / count);
    }
  }
  return out;
}

// `storage` becomes the output's buffer, so its capacity can be reused; its old contents do not
// survive. Images without 3 or 4 channels come back zeroed.
Image resize(const Image& source, std::uint32_t width, std::uint32_t height, Filter filter,
             std::vector<std::uint8_t> storage) {
  width = std::max(width, 1u);
  height = std::max(height, 1u);
  const std::uint32_t ch = source.channels;
  Image out{width, height, ch, std::move(storage)};
  if (source.width == 0 || source.height == 0 || (ch != 3 && ch != 4)) {
    out.pixels.assign(std::size_t(width) * height * ch, 0);
    return out;
  }
  // Every sample is written below.
  out.pixels.resize(std::size_t(width) * height * ch);
  const Axis across = axis_weights(source.width, width, filter);
  const Axis down = axis_weights(source.height, height, filter);

  // Down first, over whole contiguous rows, then across the fewer rows that remain.
  const std::size_t row = source.stride();
  // Keeps the source's width and unrounded floats between the passes, so rounding happens once, in
  // across_row.
  std::vector<float> mid(row);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::fill(mid.begin(), mid.end(), 0.0f);
    const float* w = down.weights.data() + std::size_t(y) * down.taps;
    for (std::uint32_t k = 0; k < down.count[y]; ++k) {
      const std::uint8_t* src = source.pixels.data() + std::size_t(down.start[y] + k) * row;
      const float wk = w[k];
      for (std::size_t i = 0; i < row; ++i) mid[i] += wk * float(src[i]);
    }
    std::uint8_t* dst = out.pixels.data() + std::size_t(y) * out.stride();
    if (ch == 3)
      across_row<3>(mid.data(), across, dst, width);
    else
      across_row<4>(mid.data(), across, dst, width);
  }
  return out;
}

}  // namespace pln
