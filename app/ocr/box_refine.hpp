// The last stage of page recognition: each box's bubble is cut out, enlarged and read again, and the new
// reading replaces the old when it is better; boxes a re-read box swallowed go; the lone "I" the engine
// drops above English lettering is restored; and every box whose bubble can be measured gets its outline.
#pragma once
#include <optional>
#include <span>
#include <vector>

#include "image/image.hpp"
#include "jobs/stop.hpp"
#include "ocr/grey_page.hpp"
#include "ocr/ocr_records.hpp"
#include "ocr/recognize.hpp"
#include "ocr/regions.hpp"

namespace pln {

struct RefinedBox {
  OcrBox box;
  bool reread = false;  // the text came from re-reading the bubble
};

// None once `stop` is requested: the caller answers with the cancellation.
std::vector<OcrBox> refine_boxes(const Image& rgb, const GreyImage& grey, std::vector<OcrBox> boxes,
                                 const PixelReader& read, const StopFlag* stop = nullptr);

// The box, marked when re-read, or none when it is dropped (a fragment that no better reading replaced).
std::optional<RefinedBox> reread_bubble(OcrBox box, const GreyImage& grey, const Image& rgb,
                                        std::span<const OcrRect> references, const PixelReader& read);

// Removes the boxes that are not re-read and lie more than 60 % inside a re-read box.
void drop_covered_boxes(std::vector<RefinedBox>& boxes);

// The box with its bubble's interior as outline and, in English, a lone "I" above it restored.
OcrBox finish_box(OcrBox box, const GreyImage& grey, std::span<const OcrRect> references);

// A line recognised in a crop of a W × H page, brought to page fractions.
OcrLine map_crop_line(OcrLine line, const PixelRect& crop, std::uint32_t width, std::uint32_t height);

// The lines of a second reading worth keeping (confidence at least 0.3, no word mixing digits and
// letters other than an English ordinal), in page fractions.
std::vector<OcrLine> filter_reread_lines(std::vector<OcrLine> lines, const PixelRect& crop, std::uint32_t width,
                                         std::uint32_t height);

}  // namespace pln
