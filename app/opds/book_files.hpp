// The volume files a series folder offers: listed, sorted and resolved so that nothing outside the
// folder is ever named or opened through it.
#pragma once
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace pln {

// Regular files (links followed) directly in the folder with a cbz, cbr, pdf or epub extension (any case),
// as full paths sorted by their lower-cased names (a name that is not UTF-8 sorts as the empty text).
std::vector<std::filesystem::path> list_dir_sorted(const std::filesystem::path& folder);

// The canonical path of `name` in `folder` when it is a regular file whose canonical form stays inside
// the canonical folder. A name with a slash, a backslash or a NUL, or "..", is refused.
std::optional<std::filesystem::path> book_in_folder(const std::filesystem::path& folder, std::string_view name);

// The files of list_dir_sorted that a catalogue link can name: UTF-8 names that book_in_folder accepts.
std::vector<std::filesystem::path> catalogue_books(const std::filesystem::path& folder);

}  // namespace pln
