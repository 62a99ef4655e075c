// The library watcher: one "library:changed" event per burst of changes under the local library roots.
#pragma once
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/fs_watcher.hpp"

namespace pln {

// Managed state: the running watcher, if any, and the library roots. Replacing or clearing the watcher
// stops the old one.
struct LibraryWatcher {
  std::unique_ptr<FsWatcher> running;
  std::vector<std::filesystem::path> roots;  // all roots last given, canonical: the library guard's bounds
};

// Whether a batch of changes calls for a library refresh: a creation, removal, content write or rename
// (or changes the kernel dropped) whose path, below its watched root, passes no folder whose name begins
// with "optimized " (the image optimiser's output).
bool library_batch_changes(const std::vector<std::filesystem::path>& roots, const FsBatch& batch);

}  // namespace pln
