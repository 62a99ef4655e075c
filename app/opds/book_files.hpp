// The volume files a series folder offers: listed, sorted and resolved so that nothing outside the
// folder is ever named or opened through it.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "opds/series_index.hpp"
#include "opds/volume_pages.hpp"

namespace pln {

// The canonical path of `name` in `folder` when it is a regular file whose canonical form stays inside
// the canonical folder. A name with a slash, a backslash or a NUL, or "..", is refused.
std::optional<std::filesystem::path> book_in_folder(const std::filesystem::path& folder, std::string_view name);
// The same in a folder already made canonical (the series index keeps it): a plain file costs one lstat.
std::optional<std::filesystem::path> book_in_real_folder(const std::filesystem::path& real_folder,
                                                         std::string_view name);

struct CatalogueBook {
  std::filesystem::path path;  // the canonical folder and the name as listed (a link keeps its own name)
  FileStamp stamp;             // of the file it names
};

// The volume file names in a folder that a catalogue link can name: UTF-8 names with a volume extension,
// in the order of list_dir_sorted (library/folder_list.hpp). Listed once per series index, and again when the
// folder changes.
CatalogueNames catalogue_names(const std::filesystem::path& real_folder);

// The series' listed names that book_in_real_folder still accepts, in the same order, each with its
// stamp; one stat per plain file, relative to the folder.
std::vector<CatalogueBook> catalogue_books(const SeriesEntry& series);

struct ListedBook {
  const CatalogueName* name;  // one of the names listed: valid while they are
  FileStamp stamp;
};
// The same as names, without a path made for each.
std::vector<ListedBook> listed_books(const SeriesEntry& series);
// The same for names listed from the series' folder (real_dir) at another time.
std::vector<ListedBook> listed_books(const std::filesystem::path& real_dir, const std::vector<CatalogueName>& names);

}  // namespace pln
