// Small folder walks shared across the program: size totals, name tests, the nested series layout,
// the catalogue server's listings and the byte budget of a cache folder. None keeps state or reports an
// error: an unreadable folder contributes nothing.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace pln {

class FolderReads;

// Every file below the folder with its size as the listing reports it (a link to a file: the link's own
// size). A link to a folder inside the same tree is followed, but a folder reached twice (a link loop)
// only once; a link leading out of the tree counts as a file of its own size. Virtual file systems
// (/proc, /sys, …) are never entered.
using FileVisitor = std::function<void(const std::filesystem::path& file, std::uint64_t size)>;
void for_each_file_below(const std::filesystem::path& folder, const FileVisitor& visit);

// Total bytes below the folder, as for_each_file_below counts them.
std::uint64_t folder_bytes(const std::filesystem::path& folder);

bool is_zip_name(const std::filesystem::path& path);            // extension cbz or zip; need not exist
bool is_comic_archive_file(const std::filesystem::path& path);  // an existing cbz or cbr file
bool is_volume_file(const std::filesystem::path& path);         // an existing epub, cbz, cbr or pdf file
bool is_plain_name(std::string_view text);                      // one path component, not . or .., no NUL

// Some non-tool sub-folder directly holds a page image or a chapter archive.
bool has_page_subfolder(const std::filesystem::path& folder);
// The group folders of a folder / group / chapter / pages layout, in path order; none when fewer than
// half of the candidate sub-folders look like groups.
std::optional<std::vector<std::filesystem::path>> nested_series_folders(const std::filesystem::path& folder);
// The same, answered from the listings of one piece of work.
bool has_page_subfolder(FolderReads& reads, const std::filesystem::path& folder);
std::optional<std::vector<std::filesystem::path>> nested_series_folders(FolderReads& reads,
                                                                        const std::filesystem::path& folder);

// One folder's listing as the catalogue server reads it, entry by entry; absent when it failed to open.
using FolderListing = std::optional<std::filesystem::directory_iterator>;
FolderListing open_folder_listing(const std::filesystem::path& folder);
// The next entry that passes is_volume_file, or none at the end.
std::optional<std::filesystem::path> next_listing_entry(FolderListing& listing);
// The next entry that is a folder (links followed), or none at the end.
std::optional<std::filesystem::path> listing_entry_info(FolderListing& listing);

// Keeps a cache folder within limit bytes: once over it, deletes its oldest files until at most
// target bytes remain. Sub-folders and links are left alone.
void walk_dir_files(const std::filesystem::path& folder, std::uint64_t limit, std::uint64_t target);

}  // namespace pln
