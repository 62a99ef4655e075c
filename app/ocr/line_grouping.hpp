// From the recognised lines of a page or region to text boxes: noise lines dropped, lines the engine ran
// across two neighbouring bubbles cut, the rest clustered by geometry into one box per bubble, the boxes
// in rows from the top.
#pragma once
#include <vector>

#include "ocr/ocr_records.hpp"

namespace pln {

// `rtl` orders each row right to left; `upper` is handed to box_from_lines unchanged.
std::vector<OcrBox> group_lines(std::vector<OcrLine> lines, bool rtl, bool upper);

// Confidence at least 0.3 and a letter, or only "!?…！？", or two or more full stops.
bool keep_line(const OcrLine& line);
void filter_lines(std::vector<OcrLine>& lines);

// Each line stays or is replaced by its left and right piece where it crosses the gap between two
// columns of stacked lines.
std::vector<OcrLine> split_spanning_lines(std::vector<OcrLine> lines);

}  // namespace pln
