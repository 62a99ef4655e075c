// What a folder offers the image optimiser: its loose page images and CBZ/ZIP archives (walked in
// listing order, depth first, past the program's own output folders), the volume formats it cannot
// re-encode, the key naming a unit, and where the outputs of a run go.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace pln {

using PathList = std::vector<std::filesystem::path>;

// Fail with the system's text when any folder below cannot be listed.
Result<PathList> collect_image_files(const std::filesystem::path& folder);
Result<PathList> collect_archives(const std::filesystem::path& folder);
// Distinct "CBR", "EPUB", "PDF" found below, in that order; unreadable folders contribute nothing.
std::vector<std::string> collect_other_volume_formats(const std::filesystem::path& folder);

// A loose page's bytes; "<path> is too large to be a page" beyond `cap` bytes, the system's text when it
// cannot be read.
Result<std::string> read_loose_page(const std::filesystem::path& path, std::uint64_t cap);

// The item's path below root; the item path itself when root is not its prefix.
std::filesystem::path relative_below(const std::filesystem::path& root, const std::filesystem::path& item);

// Archives (whole = true): the relative path with "/" separators. Images: the first component of the
// relative path, or "." for an image directly in root.
std::string unit_key(const std::filesystem::path& root, const std::filesystem::path& item, bool whole);

// Paths ordered component by component, each compared as bytes.
bool path_components_less(const std::filesystem::path& a, const std::filesystem::path& b);
void sort_by_components(PathList& paths);

// The folder the outputs go in: the source's parent when the source is a volumes folder, else the
// source itself.
std::filesystem::path output_parent(const std::filesystem::path& source);
// "optimized <kind> (<format>[, grayscale])", kind "cbz" when the source holds archives, else "images".
std::string output_folder_name(bool archives, std::string_view format, bool grayscale);
// The four folders an earlier run may have written: webp, avif, then their grayscale forms.
PathList candidate_output_folders(const std::filesystem::path& source, bool archives);

// The size of a file, links followed; 0 when it cannot be read.
std::uint64_t size_or_zero(const std::filesystem::path& path);

// The path with its last extension replaced (or appended when it has none); an empty extension drops it.
std::filesystem::path with_extension(const std::filesystem::path& path, std::string_view extension);

}  // namespace pln
