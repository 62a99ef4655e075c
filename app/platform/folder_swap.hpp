// Replacing a whole folder (an installed server, a model pair) by a staged one, so that wherever a kill
// cuts the swap the folder's name holds the old folder or the new one, and the next start tidies the rest:
//   stage: the caller fills `swap_staging_folder(target)` (".<name>.new" beside it) and syncs it;
//   swap:  the staged folder and the old one exchange names in one step, or, on a file system that cannot
//          exchange, the old is moved aside to ".<name>.old" before the staged one is moved in; the folder
//          is synced after each rename and the old removed last;
//   fail:  a staged folder that cannot be moved in puts the old one back;
//   sweep: an old folder moved aside with nothing at the name is put back; staged and old leftovers go.
#pragma once
#include <filesystem>
#include <functional>

#include "core/result.hpp"

namespace pln {

std::filesystem::path swap_staging_folder(const std::filesystem::path& target);
std::filesystem::path swap_aside_folder(const std::filesystem::path& target);

enum class SwapStep {
  Exchanged,   // the name holds the new folder, the staging name the old
  MovedAside,  // (without exchange) the old is at the aside name, nothing at the name
  MovedIn,     // (without exchange) the name holds the new folder
  Removed,     // the old is gone
};

// For tests: a hook after each step (a kill point), the exchange left out, the move-in replaced.
struct SwapHooks {
  std::function<void(SwapStep)> after;
  bool without_exchange = false;
  std::function<Status(const std::filesystem::path& from, const std::filesystem::path& to)> move_in;
};

// Puts everything written under the staged folder on the disk (the whole file system it lies on is synced:
// one call for a tree of thousands of files).
Status sync_staged_tree(const std::filesystem::path& staged);

// Swaps the staged folder in at `target` (which need not exist yet). On failure the old folder is at
// `target` again and the staged one is left for the caller to remove or retry.
Status swap_in_folder(const std::filesystem::path& target, const SwapHooks& hooks = {});

// The leftovers of swaps of `target` cut short, tidied as above; what cannot be tidied waits for the next.
void sweep_folder_swap(const std::filesystem::path& target);
// The same for every folder of `parent` that has staged or aside leftovers.
void sweep_folder_swaps_in(const std::filesystem::path& parent);

}  // namespace pln
