// One translated bubble as the reader overlay letters it: the translation with the block's place, its
// balloon's shape, the page's colours and lettering, and for text on flat art the clean background around
// it that a longer translation may spread into.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/json.hpp"
#include "ocr/bubble_measure.hpp"
#include "translate/bubble_style.hpp"

namespace pln {

struct TypesetBubble {
  std::string text;
  std::string original;
  double x = 0, y = 0, w = 0, h = 0;
  std::optional<BubbleShape> shape;
  bool dark = false;
  std::uint8_t tone = 255;
  double line_h = 0;
  Rgb ink{17, 17, 17};
  Rgb paper{255, 255, 255};
  float slant = 0;
  std::uint16_t weight = 700;
  bool caps = false;
  double ink_h = 0;
  double pitch = 0;
  std::optional<OcrRect> free;
};

// The 18 keys in declared order; `slant` with its 32-bit digits; numbers that are not finite as null.
void to_json(Json& j, const TypesetBubble& bubble);

// [x0, x1) × [y0, y1) lies in the page, overlaps none of `others` and has at most 1 % of its pixels more
// than 60 away from `tone`.
bool is_clean_strip(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, const GreyImage& grey,
                    std::span<const OcrRect> others, std::uint8_t tone);

// The block's pixel rectangle grown by clean strips, at most 1.6 × as wide and 1.5 × as high; the
// rectangle itself when no strip is clean.
OcrRect find_free_area(const GreyImage& grey, const OcrRect& block, std::span<const OcrRect> boxes, std::uint8_t tone);

// `boxes` are all blocks of the page; `stroke_median` is page_stroke_median of the page's styles.
TypesetBubble assemble_bubble(const OcrBox& block, std::string text, const BubbleStyle& style, const GreyImage* grey,
                              std::span<const OcrRect> boxes, float stroke_median);

}  // namespace pln
