// Recognition of one page: the whole page read once, the found text painted out, the rest cut into
// regions that are read again as crops, the new lines merged in, the lines grouped and ordered per region,
// and each box's bubble read again. Also the cached entry by series, chapter and page.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_cache.hpp"
#include "core/result.hpp"
#include "jobs/stop.hpp"
#include "ocr/grey_page.hpp"
#include "ocr/ocr_records.hpp"
#include "ocr/recognize.hpp"
#include "ocr/regions.hpp"

namespace pln {

// The page's boxes in reading order. The calling thread's recognition language is `lang` for the call
// and "en" again on every way out. Once `stop` is requested the recognition ends at its next region with
// kOcrCancelled.
Result<std::vector<OcrBox>> recognize_page_image(std::string_view bytes, bool rtl, std::string_view lang,
                                                 OcrEngineSource& engines = tesseract_engines(),
                                                 const StopFlag* stop = nullptr);

// The same for page `page` (the last when past the end) of chapter `chapter` of a series folder, answered
// from the cache when this page, its chapter file and the page-edit epoch are unchanged.
Result<std::vector<OcrBox>> recognize_page(ArchiveCache& archives, std::uint64_t epoch, const std::string& path,
                                           std::uint64_t chapter, std::uint64_t page, bool rtl, std::string_view lang,
                                           OcrEngineSource& engines = tesseract_engines(),
                                           const StopFlag* stop = nullptr);

// The steps of the pipeline that decide on their own.

// Paints each text area's ellipse, widened by a fifth and a margin, white.
void whiten_text_areas(GreyImage& page, std::span<const OcrRect> areas);

// The regions themselves when there are two or more, then the four 65 % corner tiles of every region
// larger than a third of the page.
std::vector<PixelRect> crop_list(std::span<const PixelRect> regions, std::uint32_t width, std::uint32_t height);

// Merges a line read in a crop into the page's lines, of which the first `whole_page` came from the
// whole page: a whole-page line it overlaps wins; against a crop line the longer text wins, a tie keeps
// the earlier; a line that overlaps none is appended.
void merge_crop_line(std::vector<OcrLine>& lines, std::size_t whole_page, OcrLine line);

// Drops the low-confidence lines taller than 1.6 × the median height of the confident lettered lines.
void drop_tall_unsure_lines(std::vector<OcrLine>& lines);

// At least 70 % of the lines with three or more letters are not mostly lower case.
bool lettered_in_capitals(std::span<const OcrLine> lines);

// For each line, the index of the region nearest its centre (the earlier on a tie).
std::vector<std::size_t> assign_regions(std::span<const OcrLine> lines, std::span<const PixelRect> regions,
                                        std::uint32_t width, std::uint32_t height);

}  // namespace pln
