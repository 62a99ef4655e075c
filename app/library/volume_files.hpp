// Organised volume files (CBZ, CBR, EPUB, PDF) and where a series keeps them.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pln {

class FolderReads;

// The five volume folder names, in the order they are searched.
inline constexpr const char* kVolumeFolderNames[] = {"volumes cbz", "volumes cbr", "volumes epub", "volumes pdf",
                                                     "volumes"};

// A regular file (links followed) with a volume file extension.
bool is_volume_file_entry(const std::filesystem::path& entry);
// The folder directly holds at least one volume file; false when it is no folder or cannot be listed.
bool has_volume_files(const std::filesystem::path& folder);
// Format labels of the files directly in the folder that carry a volume number, distinct, ascending.
std::vector<std::string> volume_formats(const std::filesystem::path& folder);
// The first volume folder that holds volume files, else the series folder itself when it holds
// numbered volume files, else none.
std::optional<std::filesystem::path> find_volumes_dir(const std::filesystem::path& series);

// The same, answered from the listings of one piece of work.
bool has_volume_files(FolderReads& reads, const std::filesystem::path& folder);
std::vector<std::string> volume_formats(FolderReads& reads, const std::filesystem::path& folder);
std::optional<std::filesystem::path> find_volumes_dir(FolderReads& reads, const std::filesystem::path& series);

}  // namespace pln
