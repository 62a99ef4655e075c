// The lettering of one text block as the page shows it: the paper's tone and colour, the letters' colour,
// slant, stroke width, letter height and line pitch, so a translation can be lettered to match.
#pragma once
#include <array>
#include <cstdint>
#include <span>

#include "image/image.hpp"
#include "ocr/grey_page.hpp"
#include "ocr/ocr_records.hpp"

namespace pln {

using Rgb = std::array<std::uint8_t, 3>;

// The page decoded once: colour (RGB or RGBA) and its grey, of the same size.
struct PagePixels {
  Image rgb;
  GreyImage grey;
};

struct BubbleStyle {
  bool measured = false;  // false without page pixels; then nothing else counts
  double ink_h = 0;       // letter height, a fraction of the page height; 0 when unknown
  double pitch = 0;       // distance between line centres, a fraction of the page height; 0 when unknown
  float slant = 0;        // shear per unit of height: 0, or 0.15 … 0.45
  float stroke = 0;       // typical stroke width per line height; 0 when unknown
  Rgb ink{};
  Rgb paper{};
};

// The lower median of the block's paper pixels: 155 or lighter on a light block, 99 or darker on a dark
// one; 255 (light) or 0 (dark) when it has none.
std::uint8_t block_tone(const GreyImage& grey, const OcrRect& box, bool dark);

// Each channel's element ⌊n/2⌋ of its ascending values; `fallback` for no samples.
Rgb median_colour(std::span<const Rgb> samples, Rgb fallback);

// The shears the slant search scores, in order.
inline constexpr std::array<float, 9> kShears{0.0f, 0.1f, 0.15f, 0.2f, 0.25f, 0.3f, 0.35f, 0.4f, 0.45f};
// The first shear scoring strictly above the best so far (from max(upright, 1)); kept only when it beats
// the upright score by more than 5 % and is at least 0.15, else 0.
float choose_slant(const std::array<double, 9>& scores);

BubbleStyle measure_bubble_style(const PagePixels* pixels, const OcrBox& block);

// The measured positive strokes' element ⌊n/2⌋ ascending; 0 when there is none.
float page_stroke_median(std::span<const BubbleStyle> styles);

}  // namespace pln
