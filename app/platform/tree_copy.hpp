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

// The same between folders held open: the entry `name` of the folder open as `from_dir` becomes `as` in
// the folder open as `to_dir`, so no path is resolved again on either side; `shown` names the source in
// messages. A failure removes what the copy made, through `to_dir`.
Status copy_tree_at(int from_dir, const std::string& name, int to_dir, const std::string& as, bool durable,
                    const std::filesystem::path& shown);

}  // namespace pln
