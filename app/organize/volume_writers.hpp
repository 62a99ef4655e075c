// The volume writers: each writes exactly the one file it is given (the caller's temporary file) and
// reports whole percentages of the volume from 30 upwards. None renames or removes its file.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "organize/page_collection.hpp"

namespace pln {

// The pages stored unchanged, one entry each, nothing else.
Status write_cbz_volume(const std::filesystem::path& dest, const std::vector<VolumePage>& pages, const StepSink& step);

// A minimal EPUB 3 book: each page image unchanged behind a one-image XHTML page.
Status write_epub_volume(const std::filesystem::path& dest, std::string_view title,
                         const std::vector<VolumePage>& pages, const StepSink& step);

// One PDF page per image, one point per pixel (never under 1 mm). Every page must decode; the file is
// only created once they all did.
Status write_pdf_volume(const std::filesystem::path& dest, std::string_view title, const std::vector<VolumePage>& pages,
                        const StepSink& step);

// "&", "<", ">" and '"' as entities; the apostrophe stays.
std::string xml_escape(std::string_view text);

}  // namespace pln
