/*
 * Measures the plain margin round a page picture, or round one half of it, and turns it into
 * cautious trim fractions. trim_suggestions opens the edit unit, reads the source bytes of the
 * requested pages one after another, then runs suggest_trim on them in parallel. suggest_trim
 * decodes, cuts out the half, scales to a 600-pixel box, takes the median edge brightness as
 * background and walks in from each side to the first row or column that differs enough.
 */
#include "page_edit/trim.hpp"

#include <algorithm>
#include <cmath>
#include <thread>

#include "core/parallel.hpp"
#include "image/image.hpp"
#include "image/resample.hpp"
#include "page_edit/page_sources.hpp"

namespace pln {

namespace {

constexpr double kFit = 600.0;

Image crop_columns(const Image& src, std::uint32_t x0, std::uint32_t width) {
  Image out;
  out.width = width;
  out.height = src.height;
  out.channels = src.channels;
  out.pixels.resize(out.stride() * out.height);
  for (std::uint32_t y = 0; y < src.height; ++y)
    std::copy_n(src.pixels.data() + y * src.stride() + std::size_t(x0) * src.channels, out.stride(),
                out.pixels.data() + y * out.stride());
  return out;
}

// Keeps at least one pixel: a 10000x5 strip has factor 0.06, and 5 * 0.06 would round to an empty
// side.
std::uint32_t fitted(std::uint32_t side, double factor) {
  return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(side * factor)));
}

}  // namespace

HalfSelector half_selector(const std::optional<std::string>& half) {
  if (half == "left") return HalfSelector::Left;
  if (half == "right") return HalfSelector::Right;
  return HalfSelector::Whole;
}

TrimSuggestion suggest_trim(std::string_view bytes, HalfSelector half) {
  const TrimSuggestion none{0, 0, 0, 0};
  // A JPEG may be decoded at a reduced scale as long as the analysed picture stays at least 600 pixels.
  DecodeOptions options;
  if (auto format = sniff_image_format(bytes)) {
    if (auto size = image_size(bytes, *format); size && size->width > 0 && size->height > 0) {
      double w = half == HalfSelector::Whole ? size->width : size->width / 2.0;
      double factor = std::min(kFit / w, kFit / size->height);
      if (factor < 1) {
        // The decoder works on the whole page, so a half needs twice its width. For the left half
        // of a 3000x2000 spread the factor is min(600/1500, 600/2000) = 0.3 and the half becomes
        // 450 wide, so at least 900x600 is asked for.
        std::uint32_t need_w = fitted(std::uint32_t(w), factor) * (half == HalfSelector::Whole ? 1 : 2);
        options.at_least = {need_w, fitted(size->height, factor)};
      }
    }
  }
  auto decoded = decode_image(bytes, options);
  if (!decoded || decoded->width == 0 || decoded->height == 0) return none;
  Image img = std::move(*decoded);
  if (half != HalfSelector::Whole) {
    // An odd column goes to the right half: 801 splits into 400 and 401.
    std::uint32_t left_w = img.width / 2;
    if (half == HalfSelector::Left) {
      if (left_w == 0) return none;
      img = crop_columns(img, 0, left_w);
    } else {
      img = crop_columns(img, left_w, img.width - left_w);
    }
  }
  // Worked out afresh from the decoded size and not capped at 1, so a 300x400 picture is enlarged
  // to 450x600.
  double factor = std::min(kFit / img.width, kFit / img.height);
  Image scaled = resize(img, fitted(img.width, factor), fitted(img.height, factor), Filter::Box);
  const std::uint32_t w = scaled.width, h = scaled.height;
  if (w < 8 || h < 8) return none;

  std::vector<std::uint8_t> g(std::size_t(w) * h);
  for (std::size_t i = 0; i < g.size(); ++i) {
    const std::uint8_t* px = scaled.pixels.data() + i * scaled.channels;
    double luma = 0.2126 * px[0] + 0.7152 * px[1] + 0.0722 * px[2];
    g[i] = static_cast<std::uint8_t>(std::clamp(std::lround(luma), 0l, 255l));
  }
  auto at = [&](std::uint32_t x, std::uint32_t y) { return g[std::size_t(y) * w + x]; };

  std::vector<std::uint8_t> border;
  border.reserve(2 * (w + h));
  for (std::uint32_t x = 0; x < w; ++x) border.push_back(at(x, 0)), border.push_back(at(x, h - 1));
  for (std::uint32_t y = 0; y < h; ++y) border.push_back(at(0, y)), border.push_back(at(w - 1, y));
  std::sort(border.begin(), border.end());
  // The median stays at the margin's brightness even when art touches the edge along a minor part
  // of the ring.
  const int m = border[border.size() / 2];
  if (m >= 60 && m <= 194) return none;

  std::vector<std::uint32_t> row_count(h, 0), col_count(w, 0);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      if (std::abs(int(at(x, y)) - m) > 40) ++row_count[y], ++col_count[x];
  // The limit is 0.5% of the line: a row of 400 pixels needs more than 2 that differ, so a speck
  // doesn't end the margin.
  const float row_need = 0.005f * float(w), col_need = 0.005f * float(h);
  auto content_row = [&](std::uint32_t y) { return float(row_count[y]) > row_need; };
  auto content_col = [&](std::uint32_t x) { return float(col_count[x]) > col_need; };

  std::uint32_t top = 0;
  while (top < h && !content_row(top)) ++top;
  if (top == h) return none;
  std::uint32_t last_row = h - 1;
  while (!content_row(last_row)) --last_row;
  std::uint32_t left = 0, right = 0;
  std::uint32_t first_col = 0;
  while (first_col < w && !content_col(first_col)) ++first_col;
  // Rows can have content while no column does: a one-pixel line across a 600-high picture adds 1
  // to each column, not above the limit of 3. Left and right then stay 0.
  if (first_col < w) {
    std::uint32_t last_col = w - 1;
    while (!content_col(last_col)) --last_col;
    left = first_col;
    right = w - 1 - last_col;
  }
  const std::uint32_t bottom = h - 1 - last_row;
  // Gives back 1% of the side so the cut keeps clear of the art, and stops at a quarter: 30 of 600
  // gives 0.04, 4 gives 0, 240 gives 0.25.
  auto side = [](std::uint32_t n, std::uint32_t of) { return std::clamp(float(n) / float(of) - 0.01f, 0.0f, 0.25f); };
  return {side(left, w), side(top, h), side(right, w), side(bottom, h)};
}

Result<std::vector<TrimSuggestion>> trim_suggestions(ArchiveCache& archives, const std::string& series,
                                                     const std::vector<std::uint64_t>& indices,
                                                     const std::vector<TrimItem>& items) {
  auto unit = TRY(open_edit_unit(archives, series, indices));
  PageSourceCache cache;
  std::vector<std::pair<std::string, HalfSelector>> work;
  work.reserve(items.size());
  for (const auto& item : items) {
    // Ids are positions in the opened unit's page list, so they fit only the chapter indices they
    // were listed with. One bad id or unreadable page fails the whole call.
    if (item.id >= unit.pages.size()) return fail("Invalid page");
    work.emplace_back(TRY(read_source_page(cache, unit.pages[item.id])), half_selector(item.half));
  }
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  return map_parallel(work.size(), threads, [&](std::size_t i) { return suggest_trim(work[i].first, work[i].second); });
}

}  // namespace pln
