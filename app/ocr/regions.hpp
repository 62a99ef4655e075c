// Text regions of a page: a recursive XY cut at white gutters (and at the gutters between framed panels
// that the lettering crosses), then enclosed components when they tile a region well. Regions come out
// in reading order.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ocr/grey_page.hpp"

namespace pln {

// Page pixels: x0, y0 inclusive; x1, y1 exclusive.
struct PixelRect {
  std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

struct CutParams {
  std::uint32_t col_min_gap = 3, row_min_gap = 3;
  std::uint32_t col_min_art_gap = 3, row_min_art_gap = 3;
  std::uint32_t col_min_size = 0, row_min_size = 0;
};

// The parameters of a W × H page.
CutParams cut_params(std::uint32_t width, std::uint32_t height);

// Offsets along a profile, end exclusive.
struct Segment {
  std::uint32_t start = 0, end = 0;
  friend bool operator==(const Segment&, const Segment&) = default;
};

// Appends the regions inside `rect` to `out`. `whitened` is the page with the found text painted white.
void segment_regions(const GreyImage& page, const GreyImage& whitened, PixelRect rect, bool rtl,
                     const CutParams& params, std::uint32_t depth, std::vector<PixelRect>& out);

// `extent` is the region's size across the profile; `min_gap`, `min_size` and `min_art_gap` along it.
std::vector<Segment> find_cuts(std::span<const std::uint32_t> ink, std::span<const std::uint8_t> edges_clean,
                               std::uint32_t extent, std::uint32_t min_gap, std::uint32_t min_size,
                               std::span<const std::uint32_t> art, std::uint32_t min_art_gap);

std::vector<Segment> merge_short_segments(std::vector<Segment> segments, std::uint32_t min_size);

// The enclosed components of the rectangle in rows, or none when they do not tile it well.
std::optional<std::vector<PixelRect>> split_components(const GreyImage& page, PixelRect rect, bool rtl);

}  // namespace pln
