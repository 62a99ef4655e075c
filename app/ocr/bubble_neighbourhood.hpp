// Pixel tests around recognised boxes that the ordering and the refinement share: the bubble interior
// around each box, and a lone capital "I" standing above a box inside its bubble.
#pragma once
#include <span>
#include <vector>

#include "ocr/grey_page.hpp"
#include "ocr/ocr_records.hpp"

namespace pln {

// For each rectangle in order, the interior of its bubble, or (NaN, NaN, 0, 0) when none is found.
// `references` are the page's text boxes, handed to the measurement.
std::vector<OcrRect> bubble_interiors(const GreyImage& page, std::span<const OcrRect> rects,
                                      std::span<const OcrRect> references);

// One upright stroke about a line tall, alone in a band 1.7 to 0.15 line heights above the box and
// centred on it, with the band inside the bubble's interior.
bool scan_box_neighbourhood(const GreyImage& page, const OcrBox& box, const OcrRect& interior, bool dark);

}  // namespace pln
