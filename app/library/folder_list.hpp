// Reading folders the way every library walk does: an unreadable folder is none (callers treat it as
// empty), nothing throws, and links count as what they point to unless a walk says otherwise.
#pragma once
#include <filesystem>
#include <optional>
#include <vector>

#include "core/result.hpp"

namespace pln {

// The folder's direct entries in listing order, or the system's reason when it cannot be listed.
Result<std::vector<std::filesystem::path>> read_folder(const std::filesystem::path& folder);

// The folder's direct entries in listing order; none when it cannot be listed.
std::optional<std::vector<std::filesystem::path>> list_folder(const std::filesystem::path& folder);

bool is_folder(const std::filesystem::path& path);  // a directory, links followed
bool is_file(const std::filesystem::path& path);    // a regular file, links followed

// Regular files (links followed) directly in the folder with a cbz, cbr, pdf or epub extension (any case),
// as full paths sorted by their lower-cased names (a name that is not UTF-8 sorts as the empty text).
std::vector<std::filesystem::path> list_dir_sorted(const std::filesystem::path& folder);

}  // namespace pln
