// Small tests and filters on recognised words and lines, shared by the engine layer, the clean-up and
// the re-reading of bubbles.
#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ocr/ocr_records.hpp"

namespace pln {

// The text without leading and trailing characters that are not alphanumeric.
std::string_view trim_to_word(std::string_view text);
// The same, but an apostrophe (U+0027 or U+2019) at either end stays.
std::string_view trim_to_word_alt(std::string_view text);

// Some word mixes ASCII digits with letters and is not an English ordinal (21st, 4TH): engine noise.
bool has_mixed_token(std::string_view text);

// Appends the full upper-case form of `first` (ß gives SS), then `rest` unchanged.
void capitalize_first(std::string& out, char32_t first, std::string_view rest);

// Removes the lines lower than 0.6 × ref_h that hold a letter; lines without letters stay.
void drop_small_lines(std::vector<OcrLine>& lines, double ref_h);

// The lines that no rectangle covers by more than half of the line's area, in order.
std::vector<OcrLine> collect_line_boxes(std::vector<OcrLine> lines, std::span<const OcrRect> rects);

}  // namespace pln
