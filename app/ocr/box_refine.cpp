/*
 * Gives each box a second reading from an enlarged cut-out of its bubble and keeps whichever text
 * has more letters. refine_boxes drives three passes whose order matters: reread_bubble on every
 * box, drop_covered_boxes over all the results, then finish_box on the survivors. Coordinates are
 * fractions of the page, except for the pixel crop, whose lines map_crop_line brings back to the
 * page. The original rectangles of all boxes are gathered once at the start and shared by the
 * first and last pass.
 */
#include "ocr/box_refine.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "image/resample.hpp"
#include "ocr/bubble_measure.hpp"
#include "ocr/bubble_neighbourhood.hpp"
#include "ocr/line_grouping.hpp"
#include "ocr/ocr_lang.hpp"
#include "ocr/text_classes.hpp"
#include "ocr/text_cleanup.hpp"
#include "ocr/text_helpers.hpp"

namespace pln {
namespace {

// The union of two rectangles, passing over values that are not numbers.
OcrRect unite(const OcrRect& a, const OcrRect& b) {
  const double x = min_number(a.x, b.x), y = min_number(a.y, b.y);
  return {x, y, max_number(a.x + a.w, b.x + b.w) - x, max_number(a.y + a.h, b.y + b.h) - y};
}

// The gap is negative when the two overlap in height, which passes the first test. With a line
// height of 0.02 they may be 0.018 apart, and their centres may differ by half the wider one's
// width.
bool is_neighbour(const OcrRect& r, const OcrBox& box) {
  const double gap = box.y >= r.y ? box.y - (r.y + r.h) : r.y - (box.y + box.h);
  return gap <= 0.9 * box.line_h && std::fabs((r.x + r.w / 2) - (box.x + box.w / 2)) <= 0.5 * std::max(r.w, box.w);
}

// The common way out when no better reading was obtained: the old text stays unless it is a mere
// fragment.
std::optional<RefinedBox> keep_or_drop(OcrBox box) {
  if (is_fragment(box.text)) return std::nullopt;
  return RefinedBox{std::move(box), false};
}

// Candidates chained to the box from the nearest outwards: each one centred on the growing union and
// within a line's height of it.
std::vector<OcrLine> chain_lines(const OcrBox& box, std::vector<OcrLine> candidates) {
  OcrRect U = rect_of(box);
  std::vector<OcrLine> chosen;
  double tallest = NAN;
  // Each round takes the first candidate in list order that qualifies and then searches from the
  // start again, since the grown union may now accept a line refused before.
  while (!candidates.empty()) {
    // The box's height counts for at most 0.03, as it may span several lines; a taller chosen line
    // raises the reference. A box 0.05 high starts with an allowance of 0.036, and a chosen line
    // of 0.04 widens it to 0.048.
    const double ref = max_number(std::min(box.h, 0.03), tallest);
    const double allowance = 1.2 * std::max(ref, 0.008);
    auto qualifies = [&](const OcrLine& L) {
      const double lw = std::isnan(L.w) ? U.w : L.w;
      // Negated so that a NaN coordinate refuses the line: every comparison with NaN is false.
      if (!(std::fabs((L.x + L.w / 2) - (U.x + U.w / 2)) <= 0.3 * std::max(U.w, lw) + 0.004)) return false;
      const double above = U.y - (L.y + L.h), below = L.y - (U.y + U.h);
      if (std::isnan(above) || std::isnan(below)) return false;
      const double gap = above > 0 ? above : below > 0 ? below : 0;
      return gap <= allowance;
    };
    auto it = std::ranges::find_if(candidates, qualifies);
    if (it == candidates.end()) break;
    U = unite(U, rect_of(*it));
    tallest = max_number(tallest, it->h);
    chosen.push_back(std::move(*it));
    candidates.erase(it);
  }
  return chosen;
}

}  // namespace

// Works on fractions of the crop, so enlarging the crop before reading needs no correction. In a
// crop from 200 to 600 of a page 1000 wide, x = 0.25 becomes (100 + 200) / 1000 = 0.3.
OcrLine map_crop_line(OcrLine line, const PixelRect& crop, std::uint32_t width, std::uint32_t height) {
  const double cw = crop.x1 - crop.x0, ch = crop.y1 - crop.y0, W = width, H = height;
  line.x = (line.x * cw + crop.x0) / W;
  line.y = (line.y * ch + crop.y0) / H;
  line.w = line.w * cw / W;
  line.h = line.h * ch / H;
  return line;
}

std::vector<OcrLine> filter_reread_lines(std::vector<OcrLine> lines, const PixelRect& crop, std::uint32_t width,
                                         std::uint32_t height) {
  std::vector<OcrLine> kept;
  for (auto& line : lines)
    if (line.confidence >= 0.3f && !has_mixed_token(line.text))
      kept.push_back(map_crop_line(std::move(line), crop, width, height));
  return kept;
}

std::optional<RefinedBox> reread_bubble(OcrBox box, const GreyImage& grey, const Image& rgb,
                                        std::span<const OcrRect> references, const PixelReader& read) {
  const OcrRect own = rect_of(box);
  const auto shape = measure_bubble(grey, own, references, is_dark_box(grey, own), MaskImage::Skip);
  if (!shape) return keep_or_drop(std::move(box));

  const std::uint32_t W = grey.width, H = grey.height;
  const OcrRect& in = shape->interior;
  // Four pixels of margin round the interior, held inside the page. The test keeps the unsigned
  // subtraction from wrapping, and `high` adds in 64 bits for the same reason: 0.25 to 0.5 of 1000
  // pixels gives 246 to 504.
  auto low = [](double v) {
    const std::uint32_t p = clamp_pixel(v);
    return p > 4 ? p - 4 : 0u;
  };
  auto high = [](double v, std::uint32_t limit) {
    return std::uint32_t(std::min<std::uint64_t>(std::uint64_t(clamp_pixel(v)) + 4, limit));
  };
  const PixelRect crop{low(in.x * W), low(in.y * H), high((in.x + in.w) * W, W), high((in.y + in.h) * H, H)};
  if (crop.x1 <= crop.x0 + 4 || crop.y1 <= crop.y0 + 4) return RefinedBox{std::move(box), false};

  const Image cut = cut_out(rgb, crop.x0, crop.y0, crop.x1, crop.y1);
  const Image enlarged = resize(cut, cut.width * 2, cut.height * 2, Filter::CatmullRom);
  auto lines = read(enlarged);
  if (!lines) return keep_or_drop(std::move(box));

  // Rectangles of other boxes, without those directly above or below this one, which may hold
  // lines of the same lettering.
  std::vector<OcrRect> foreign;
  for (const auto& r : references)
    if (!(r == own) && !is_neighbour(r, box)) foreign.push_back(r);
  auto candidates =
      collect_line_boxes(split_spanning_lines(filter_reread_lines(std::move(*lines), crop, W, H)), foreign);

  auto chosen = chain_lines(box, std::move(candidates));
  // Top to bottom, because the last-line check and the joined text depend on the order.
  std::ranges::stable_sort(chosen, [](const OcrLine& a, const OcrLine& b) { return total_less(a.y, b.y); });
  std::vector<double> heights;
  for (const auto& l : chosen) heights.push_back(l.h);
  std::ranges::stable_sort(heights, total_less);
  // The median height, the upper of the middle two for an even count: the third of four.
  drop_small_lines(chosen, heights.empty() ? 0.0 : heights[heights.size() / 2]);
  drop_stray_last_line(chosen);
  if (chosen.empty()) return keep_or_drop(std::move(box));

  std::vector<std::string> texts;
  // All NaN, so that the first unite yields the first line's own rectangle.
  OcrRect lines_union{NAN, NAN, NAN, NAN};
  for (const auto& l : chosen) {
    texts.push_back(l.text);
    lines_union = unite(lines_union, rect_of(l));
  }
  std::string text = tidy_text(join_lines(texts));
  const std::size_t before = count_letters(box.text), after = count_letters(text);
  // More letters win; a tie changes the text only when it turns a fragment into something whole.
  // Seven letters against seven otherwise keep the old reading.
  if (after > before || (after == before && is_fragment(box.text) && !is_fragment(text))) {
    box.text = std::move(text);
    const OcrRect grown = unite(own, lines_union);
    box.x = grown.x;
    box.y = grown.y;
    box.w = grown.w;
    box.h = grown.h;
    return RefinedBox{std::move(box), true};
  }
  return keep_or_drop(std::move(box));
}

void drop_covered_boxes(std::vector<RefinedBox>& boxes) {
  // Copied out first, because erase_if moves the boxes about while it runs.
  std::vector<OcrRect> reread;
  for (const auto& b : boxes)
    if (b.reread) reread.push_back(rect_of(b.box));
  if (reread.empty()) return;
  std::erase_if(boxes, [&](const RefinedBox& b) {
    if (b.reread) return false;
    const OcrBox& x = b.box;
    return std::ranges::any_of(reread, [&](const OcrRect& r) {
      const double ow = std::min(r.x + r.w, x.x + x.w) - std::max(r.x, x.x);
      const double oh = std::min(r.y + r.h, x.y + x.h) - std::max(r.y, x.y);
      // Both extents must be positive, as two negative ones would multiply to a positive area. A
      // box of 0.2 x 0.1 goes once more than 0.012 of it is covered.
      return ow > 0 && oh > 0 && ow * oh > 0.6 * x.w * x.h;
    });
  });
}

OcrBox finish_box(OcrBox box, const GreyImage& grey, std::span<const OcrRect> references) {
  const OcrRect own = rect_of(box);
  const bool dark = is_dark_box(grey, own);
  // Measured afresh, since re-reading may have enlarged the box. Without a shape the box is
  // returned as it came, with no outline set here.
  const auto shape = measure_bubble(grey, own, references, dark, MaskImage::Skip);
  if (!shape) return box;
  if (ocr_lang_is_english() && !box.text.starts_with("I ") &&
      scan_box_neighbourhood(grey, box, shape->interior, dark)) {
    box.text = "I " + box.text;
    // Top and height change by the same amount, so the bottom edge stays: a line height of 0.02
    // moves the top up by 0.026.
    box.y -= 1.3 * box.line_h;
    box.h += 1.3 * box.line_h;
  }
  box.outline = shape->interior;
  return box;
}

std::vector<OcrBox> refine_boxes(const Image& rgb, const GreyImage& grey, std::vector<OcrBox> boxes,
                                 const PixelReader& read) {
  std::vector<OcrRect> references;
  // Taken before the loop below moves the boxes away.
  for (const auto& b : boxes) references.push_back(rect_of(b));
  std::vector<RefinedBox> refined;
  for (auto& b : boxes)
    if (auto r = reread_bubble(std::move(b), grey, rgb, references, read)) refined.push_back(std::move(*r));
  drop_covered_boxes(refined);
  std::vector<OcrBox> out;
  for (auto& r : refined) out.push_back(finish_box(std::move(r.box), grey, references));
  return out;
}

}  // namespace pln
