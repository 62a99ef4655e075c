// The speech balloon around a text box: the paper flooded outwards from the lettering, bounded by the
// balloon's outline, and what the overlay and the recognition read of it. Also whether a box holds light
// lettering on a dark ground, which every caller decides first.
#pragma once
#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "ocr/grey_page.hpp"
#include "ocr/ocr_records.hpp"
#include "ocr/regions.hpp"

namespace pln {

struct BubbleShape {
  OcrRect bbox;               // where the mask lies on the page
  std::string mask;           // "data:image/png;base64,…": grey 0 with alpha 255 inside, 190 on the rim, 0 outside
  OcrRect fit;                // the largest upright rectangle through the centre column, inset by a twentieth
  std::vector<OcrRect> fits;  // up to 8 alternatives, ascending in height, inset the same way
  std::vector<std::array<double, 3>> room;  // sampled rows of the inside: y, left, right
  OcrRect interior;                         // the bounding box of the flooded inside
};

void to_json(Json& j, const BubbleShape& shape);

// The box's pixels as the darkness test and the lettering measurements read them: each edge truncated
// (saturating, below 0 as 0), the right and bottom ones limited to the page; x0 ≥ x1 or y0 ≥ y1 is empty.
PixelRect block_pixels(const GreyImage& page, const OcrRect& box);

// More than 58 % of the box's pixels are darker than 100; an empty pixel rectangle is light.
bool is_dark_box(const GreyImage& page, const OcrRect& box);

enum class MaskImage { Encode, Skip };

// The balloon around `box`, or none when the text is not enclosed by one. `boxes` are all text boxes of
// the page (the box itself among them is recognised and passed over); paper nearer another box is not
// this balloon's. With MaskImage::Skip the mask stays empty (recognition reads only the interior).
std::optional<BubbleShape> measure_bubble(const GreyImage& page, const OcrRect& box, std::span<const OcrRect> boxes,
                                          bool dark, MaskImage mask_image = MaskImage::Encode);

}  // namespace pln
