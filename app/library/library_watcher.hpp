// The library watcher: one "library:changed" event per burst of changes under the local library roots.
#pragma once
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/fs_watcher.hpp"

namespace pln {

// Managed state: the library roots last given to `watch_library` (the library guard's), and the running
// watcher, if any. Replacing or clearing the watcher stops the old one.
struct LibraryWatcher {
  std::vector<std::filesystem::path> roots;
  std::unique_ptr<FsWatcher> running;
};

// Whether a batch of changes calls for a library refresh: a creation, removal, content write or rename
// (or changes the kernel dropped) whose path, below its watched root, passes no folder whose name begins
// with "optimized " (the image optimiser's output).
bool library_batch_changes(const std::vector<std::filesystem::path>& roots, const FsBatch& batch);

}  // namespace pln
