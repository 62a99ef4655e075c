// The volume writers: each fills exactly the temporary file it is given and reports whole percentages of
// the volume from 30 upwards. None renames or removes its file.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "organize/page_collection.hpp"
#include "platform/temp_file.hpp"

namespace pln {

// The pages stored unchanged, one entry each, nothing else.
Status write_cbz_volume(const TempFile& dest, const std::vector<VolumePage>& pages, const StepSink& step);

// A minimal EPUB 3 book: each page image unchanged behind a one-image XHTML page.
Status write_epub_volume(const TempFile& dest, std::string_view title, const std::vector<VolumePage>& pages,
                         const StepSink& step);

// One PDF page per image, one point per pixel (never under 1 mm). Every page must decode before anything
// is written.
Status write_pdf_volume(const TempFile& dest, std::string_view title, const std::vector<VolumePage>& pages,
                        const StepSink& step);

// "&", "<", ">" and '"' as entities; the apostrophe stays.
std::string xml_escape(std::string_view text);

}  // namespace pln
