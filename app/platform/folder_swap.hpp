// Replacing a whole folder (an installed server, a model pair, the program's own release folder) by a
// staged one, so that wherever a kill cuts the swap the folder's name holds the old folder or the new one,
// and the next start tidies the rest:
//   stage: the caller fills the staging folder (".<name>.new" beside it unless the caller names another)
//          and syncs it;
//   swap:  the staged folder and the old one exchange names in one step, or, on a file system that cannot
//          exchange, the old is moved aside to ".<name>.old" before the staged one is moved in; the folder
//          is synced after each rename and the old disposed of last;
//   fail:  a staged folder that cannot be moved in puts the old one back;
//   sweep: an old folder moved aside with nothing at the name is put back; staged and old leftovers go.
// A staged folder meant to wait across starts (an update applied at exit) carries kStagedMark until it is
// in: after an exchange the staging name holds the old folder, and the mark is what tells the two apart.
#pragma once
#include <filesystem>
#include <functional>
#include <string_view>

#include "core/result.hpp"

namespace pln {

std::filesystem::path swap_staging_folder(const std::filesystem::path& target);
std::filesystem::path swap_aside_folder(const std::filesystem::path& target);

inline constexpr std::string_view kStagedMark = ".pagelin-staged";

struct SwapOptions {
  // Where the staged folder is; empty: swap_staging_folder(target).
  std::filesystem::path staged;
  // A staged folder carrying kStagedMark survives sweeps until it is swapped in; one without it is an old
  // folder an exchange left there and is disposed of. The mark is cleared once the folder is in.
  bool keep_staged = false;
  // The name is never empty, not even between two renames (a program's folder that must start): where the
  // file system cannot exchange, the swap fails and the old folder stays.
  bool exchange_only = false;
  // How the replaced folder goes; empty: removed. A failure leaves it for the next sweep to retry.
  std::function<Status(const std::filesystem::path& old)> dispose;
};

enum class SwapStep {
  Exchanged,   // the name holds the new folder, the staging name the old
  MovedAside,  // (without exchange) the old is at the aside name, nothing at the name
  MovedIn,     // (without exchange) the name holds the new folder
  Settled,     // (a kept staged folder) the mark is cleared in the folder now at the name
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

// Writes kStagedMark into a folder being staged (before it takes the staging name) and syncs its tree.
Status mark_staged(const std::filesystem::path& folder);
// Whether the folder is a staged one waiting for its swap.
bool holds_staged_mark(const std::filesystem::path& folder);

// Swaps the staged folder in at `target` (which need not exist yet). On failure the old folder is at
// `target` again and the staged one is left for the caller to remove or retry.
Status swap_in_folder(const std::filesystem::path& target, const SwapOptions& options = {},
                      const SwapHooks& hooks = {});

// The leftovers of swaps of `target` cut short, tidied as above; what cannot be tidied waits for the next.
void sweep_folder_swap(const std::filesystem::path& target, const SwapOptions& options = {});
// The same for every folder of `parent` that has staged or aside leftovers (default options).
void sweep_folder_swaps_in(const std::filesystem::path& parent);

}  // namespace pln
