// Copying a folder tree to a new place as it is: folders, files with their mode and modification time,
// and symbolic links recreated as links (never followed, so a link cannot lead the copy out of the tree
// or round in a loop).
#pragma once
#include <filesystem>

#include "core/result.hpp"

namespace pln {

// Copies `source` (a folder, a file or a link, taken as it is) to `target`, which must not exist: every
// folder and file is created exclusively, so nothing already there is ever replaced. With `durable`,
// every copied file and folder reaches the disk before the answer, so the source may then be removed.
// The first failure ends the copy with the system's error text and removes what the copy made.
Status copy_tree(const std::filesystem::path& source, const std::filesystem::path& target, bool durable);

}  // namespace pln
