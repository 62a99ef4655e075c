/*
 * recognize_page finds the chapter and the cache key, and on a miss hands the page's bytes to
 * recognize_page_image, which sets the thread's language around recognize_in_scope, where the
 * pipeline runs. Lines and boxes carry fractions of the page while regions and crops carry pixels,
 * so the steps convert between the two. Until the crops are merged the order of the line list
 * matters, because merge_crop_line tells whole-page lines by their position.
 */
#include "ocr/page_recognition.hpp"

#include <algorithm>
#include <cmath>

#include "library/listing_cache.hpp"
#include "ocr/box_refine.hpp"
#include "ocr/bubble_measure.hpp"
#include "ocr/line_grouping.hpp"
#include "ocr/ocr_cache.hpp"
#include "ocr/ocr_lang.hpp"
#include "ocr/reading_order.hpp"
#include "ocr/recognition_calls.hpp"
#include "ocr/text_classes.hpp"
#include "pages/page_access.hpp"
#include "platform/file_facts.hpp"

namespace pln {
namespace {

constexpr std::uint32_t kCropMargin = 6;

// Where the first pass found text: each box's bubble interior, or the box itself without a bubble.
std::vector<OcrRect> text_areas(const GreyImage& grey, std::vector<OcrLine> lines, bool rtl) {
  // Only the rectangles of these boxes are used. Whether the page is in capitals is not known yet,
  // so false is passed.
  const auto boxes = group_lines(std::move(lines), rtl, false);
  const auto references = rects_of(boxes);
  std::vector<OcrRect> areas;
  for (const auto& r : references) {
    auto shape = measure_bubble(grey, r, references, is_dark_box(grey, r), MaskImage::Skip);
    areas.push_back(shape ? shape->interior : r);
  }
  return areas;
}

PixelRect grown_crop(const PixelRect& c, std::uint32_t W, std::uint32_t H) {
  // The edges are unsigned, so a plain subtraction would wrap: x0 = 4 must give 0, and x0 = 10
  // gives 4. The far edges are added in 64 bits and held to the page.
  return {c.x0 <= kCropMargin ? 0 : c.x0 - kCropMargin, c.y0 <= kCropMargin ? 0 : c.y0 - kCropMargin,
          std::uint32_t(std::min<std::uint64_t>(std::uint64_t(c.x1) + kCropMargin, W)),
          std::uint32_t(std::min<std::uint64_t>(std::uint64_t(c.y1) + kCropMargin, H))};
}

double area(const OcrLine& l) { return l.w * l.h; }

bool overlaps(const OcrLine& a, const OcrLine& b) {
  const double ow = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
  const double oh = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
  // Measured against the smaller line, so a short line inside a long one counts: with areas 0.02
  // and 0.01 the shared part must exceed 0.003.
  return ow > 0 && oh > 0 && ow * oh > 0.3 * std::min(area(a), area(b));
}

Result<std::vector<OcrBox>> recognize_in_scope(std::string_view bytes, bool rtl, OcrEngineSource& engines,
                                               const StopFlag* stop) {
  auto decoded = decode_image(bytes);
  if (!decoded) return fail("decode: " + decoded.error());
  const Image& rgb = *decoded;
  const GreyImage grey = grey_from_rgb(rgb);
  const std::uint32_t W = rgb.width, H = rgb.height;
  // Every reading is a region's worth of work: a stopped recognition reads nothing more.
  const PixelReader read = [stop, engine = engine_reader(engines)](const Image& image) -> Result<std::vector<OcrLine>> {
    if (stop && stop->requested()) return fail(std::string(kOcrCancelled));
    return engine(image);
  };

  std::vector<OcrLine> lines = TRY(read(rgb));
  // Must be taken before the first crop line is appended.
  const std::size_t whole_page = lines.size();

  std::vector<PixelRect> regions;
  {
    // The painting goes to a copy, since the untouched page is still needed for the segmentation
    // and the bubble measurements. The lines are copied into text_areas too, as the merging below
    // needs them.
    GreyImage whitened = grey;
    whiten_text_areas(whitened, text_areas(grey, lines, rtl));
    segment_regions(grey, whitened, {0, 0, W, H}, rtl, cut_params(W, H), 0, regions);
  }

  for (const auto& crop : crop_list(regions, W, H)) {
    const PixelRect c = grown_crop(crop, W, H);
    auto found = TRY(read(cut_out(rgb, c.x0, c.y0, c.x1, c.y1)));
    // The crop's lines are relative to the grown rectangle, so the mapping back takes c and not
    // crop.
    for (auto& line : found) merge_crop_line(lines, whole_page, map_crop_line(std::move(line), c, W, H));
  }

  // Comes before the capitals test and the grouping, so that a dropped line influences neither.
  drop_tall_unsure_lines(lines);
  const bool upper = lettered_in_capitals(lines);

  std::vector<OcrBox> boxes;
  // With no regions assign_regions would still answer 0, an index into an empty list, so the page
  // is ordered as a single group.
  if (regions.empty()) {
    auto grouped = group_lines(std::move(lines), rtl, upper);
    auto references = rects_of(grouped);
    boxes = reading_order(grey, std::move(grouped), std::move(references), rtl);
  } else {
    std::vector<std::vector<OcrLine>> per_region(regions.size());
    const auto owner = assign_regions(lines, regions, W, H);
    for (std::size_t i = 0; i < lines.size(); ++i) per_region[owner[i]].push_back(std::move(lines[i]));
    std::vector<std::vector<OcrBox>> grouped;
    std::vector<OcrRect> references;
    for (auto& region_lines : per_region) {
      grouped.push_back(group_lines(std::move(region_lines), rtl, upper));
      for (const auto& b : grouped.back()) references.push_back(rect_of(b));
    }
    // A second loop, because the references must hold the boxes of every region before the first
    // region is ordered.
    for (auto& region_boxes : grouped) {
      auto ordered = reading_order(grey, std::move(region_boxes), references, rtl);
      std::ranges::move(ordered, std::back_inserter(boxes));
    }
  }
  auto refined = refine_boxes(rgb, grey, std::move(boxes), read, stop);
  // Asked again after the last stage: a stop requested meanwhile ends as an error, and
  // recognize_page stores only successful results.
  if (stop && stop->requested()) return fail(std::string(kOcrCancelled));
  return refined;
}

}  // namespace

void whiten_text_areas(GreyImage& page, std::span<const OcrRect> areas) {
  const double W = page.width, H = page.height;
  // On a page of 1000 × 1500 pixels the margin is 9, so a text area 200 pixels wide gets a
  // horizontal radius of 100 × 1.2 + 9 = 129. The floor of 3 keeps the radii above zero for an
  // area without extent.
  const double m = std::max(0.006 * std::max(W, H), 3.0);
  for (const auto& a : areas) {
    const double cy = (a.y + a.h / 2) * H, ry = (a.h * H / 2) * 1.2 + m;
    const double cx = (a.x + a.w / 2) * W, rx = (a.w * W / 2) * 1.2 + m;
    const std::uint32_t r0 = clamp_pixel(std::max(cy - ry, 0.0)), r1 = clamp_pixel(std::min(cy + ry, H));
    const std::uint32_t c0 = clamp_pixel(std::max(cx - rx, 0.0)), c1 = clamp_pixel(std::min(cx + rx, W));
    if (r0 >= r1 || c0 >= c1) continue;
    for (std::uint32_t r = r0; r < r1; ++r)
      for (std::uint32_t c = c0; c < c1; ++c) {
        const double dx = (double(c) - cx) / rx, dy = (double(r) - cy) / ry;
        if (dx * dx + dy * dy <= 1) page.pixels[std::size_t(r) * page.width + c] = 255;
      }
  }
}

std::vector<PixelRect> crop_list(std::span<const PixelRect> regions, std::uint32_t width, std::uint32_t height) {
  std::vector<PixelRect> crops;
  if (regions.size() >= 2) crops.assign(regions.begin(), regions.end());
  for (const auto& r : regions) {
    const std::uint64_t w = r.x1 - r.x0, h = r.y1 - r.y0;
    // On a page of 1000 × 1500, a region of 600 × 800 gives 1,440,000 against 1,500,000 and gets
    // no tiles; one of 600 × 900 gives 1,620,000 and gets four of 390 × 585. Left and right tiles
    // then share a strip 180 pixels wide.
    if (3 * w * h <= std::uint64_t(width) * height) continue;
    const auto tw = std::uint32_t(13 * w / 20), th = std::uint32_t(13 * h / 20);
    for (auto [left, top] : {std::pair{r.x0, r.y0}, {r.x1 - tw, r.y0}, {r.x0, r.y1 - th}, {r.x1 - tw, r.y1 - th}})
      crops.push_back({left, top, left + tw, top + th});
  }
  return crops;
}

void merge_crop_line(std::vector<OcrLine>& lines, std::size_t whole_page, OcrLine line) {
  // Whole-page lines stand at the front, so one that overlaps is found before any crop line.
  auto it = std::ranges::find_if(lines, [&](const OcrLine& j) { return overlaps(line, j); });
  if (it == lines.end()) {
    lines.push_back(std::move(line));
    return;
  }
  if (std::size_t(it - lines.begin()) < whole_page) return;
  // The replacement takes the old line's slot, so no other line changes its position.
  if (to_u32(line.text).size() > to_u32(it->text).size()) *it = std::move(line);
}

void drop_tall_unsure_lines(std::vector<OcrLine>& lines) {
  std::vector<double> heights;
  for (const auto& l : lines)
    if (l.confidence >= 0.75f && count_letters(l.text) > 0) heights.push_back(l.h);
  if (heights.empty()) return;
  std::ranges::stable_sort(heights, total_less);
  // With an even count this is the upper of the two middle values: 0.010, 0.012, 0.014 and 0.020
  // give 0.014, and unsure lines above 0.0224 go.
  const double reference = heights[heights.size() / 2];
  // The negated comparisons make a confidence that is not a number count as unsure, and such a
  // height as too tall.
  std::erase_if(lines, [&](const OcrLine& l) { return !(l.confidence >= 0.75f) && !(l.h <= 1.6 * reference); });
}

bool lettered_in_capitals(std::span<const OcrLine> lines) {
  std::size_t n = 0, k = 0;
  for (const auto& l : lines) {
    if (count_letters(l.text) < 3) continue;
    ++n;
    k += !mostly_lowercase(l.text);
  }
  // Whole-number form of the 70 % test: 7 of 10 passes, 2 of 3 gives 20 against 21 and fails.
  // Without a line to judge the answer is false.
  return n > 0 && 10 * k >= 7 * n;
}

std::vector<std::size_t> assign_regions(std::span<const OcrLine> lines, std::span<const PixelRect> regions,
                                        std::uint32_t width, std::uint32_t height) {
  std::vector<std::size_t> owner;
  for (const auto& l : lines) {
    const double cx = (l.x + l.w / 2) * width, cy = (l.y + l.h / 2) * height;
    std::size_t best = 0;
    double best_d = INFINITY;
    for (std::size_t i = 0; i < regions.size(); ++i) {
      const PixelRect& r = regions[i];
      // The distance is zero inside the region's span: for a region from 100 to 300, a centre at
      // 340 gives 40 and one at 200 gives 0.
      const double dx = std::max({double(r.x0) - cx, cx - double(r.x1), 0.0});
      const double dy = std::max({double(r.y0) - cy, cy - double(r.y1), 0.0});
      const double d = dx * dx + dy * dy;
      // A centre that is not a number never compares less, so its line stays with region 0.
      if (d < best_d) {
        best_d = d;
        best = i;
      }
    }
    owner.push_back(best);
  }
  return owner;
}

Result<std::vector<OcrBox>> recognize_page_image(std::string_view bytes, bool rtl, std::string_view lang,
                                                 OcrEngineSource& engines, const StopFlag* stop) {
  OcrLangScope scope(lang);
  return recognize_in_scope(bytes, rtl, engines, stop);
}

Result<std::vector<OcrBox>> recognize_page(ArchiveCache& archives, std::uint64_t epoch, const std::string& path,
                                           std::uint64_t chapter, std::uint64_t page, bool rtl, std::string_view lang,
                                           OcrEngineSource& engines, const StopFlag* stop) {
  const ChapterList chapters = list_chapters(std::filesystem::path(path));
  if (chapter >= chapters->size()) return fail("chapter not found");
  // A reference into the list, so chapters must outlive its use.
  const ChapterSource& source = (*chapters)[chapter];
  SourceStamp stamp;
  if (auto facts = file_facts(source.path, true)) stamp = {facts->size, facts->mtime_sec, facts->mtime_nsec};
  // The page number enters as asked for, so a number past the end has an entry of its own. If the
  // file facts cannot be had, the stamp stays all zeros.
  const std::string key = ocr_cache_key(path, chapter, page, epoch, rtl, lang, stamp);
  if (auto hit = ocr_cache().find(key)) return std::move(*hit);

  auto bytes = chapter_page(archives, source, page);
  if (!bytes) return fail("page not found");
  auto boxes = TRY(recognize_page_image(bytes->page.bytes, rtl, lang, engines, stop));
  ocr_cache().store(key, boxes);
  return boxes;
}

}  // namespace pln
