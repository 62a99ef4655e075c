// From the recognised lines of one bubble to one text box: noise rejection, line order, joining across
// line breaks, character filter and spacing, repairs of typical English misreadings, sentence case for
// lettering in capitals, and the measures the typesetting of translations reads. Rules that differ by
// script follow the calling thread's recognition language.
#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ocr/ocr_records.hpp"

namespace pln {

// One box for the lines of one cluster, or none when the cluster is noise. `upper`: the page is
// lettered in capitals, so a cluster read mostly in lower case is suspect.
std::optional<OcrBox> box_from_lines(std::vector<OcrLine> lines, bool upper);

std::string join_lines(std::span<const std::string> texts);
// A hyphen that ends `previous` is a dash (kept) rather than a word broken over two lines.
bool is_dash_break(std::string_view previous, std::string_view next);
// Removes a lone last word after a finished sentence (a sound effect read into the bubble).
void drop_stray_last_line(std::vector<OcrLine>& lines);
std::string tidy_text(std::string_view text);
// A short piece without sentence punctuation.
bool is_fragment(std::string_view text);
// Without the trailing run of ".", "!" and "…".
std::string_view trim_sentence_end(std::string_view text);

}  // namespace pln
