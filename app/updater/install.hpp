// Putting a downloaded release in place. The running copy lives in a release folder of its own (the
// program's file, what it needs beside it and the release's marker file); an update is unpacked into
// "<folder>.update" beside it and swapped in when the program exits, through the folder swap: one exchange
// of the two folders (never a moment without a program at its path), after which the old copy goes to
// the Trash. A staged update waits across starts until an exit swaps it in. A folder without the marker (a "bin" folder
// shared with other programs) and a copy the user cannot write (a package manager's) are never touched.
#pragma once
#include <filesystem>
#include <functional>
#include <string>

#include "core/result.hpp"
#include "platform/folder_swap.hpp"

namespace pln {

struct InstallLayout {
  std::filesystem::path folder;  // the running copy's folder
  std::string executable;        // the program's file name inside it
};

// The layout of the program that runs now.
InstallLayout running_install_layout();

std::filesystem::path staged_update_folder(const InstallLayout& layout);

// The file every release folder carries at its top; only a folder holding it is ever swapped.
inline constexpr std::string_view kReleaseMarker = ".pagelin-release";

using CanWrite = std::function<bool(const std::filesystem::path&)>;

// The sentence the dialog shows for a copy installed by the package manager.
inline constexpr std::string_view kPackageManaged =
    "This copy of Pagelin was installed by your package manager — update it through the package manager.";

// The sentence for a copy that does not sit in a release folder of its own.
inline constexpr std::string_view kNotReleaseFolder =
    "This copy of Pagelin is not in a release folder of its own — it cannot update itself; install the new "
    "release by hand.";

// Fails with kPackageManaged unless the folder and the one holding it can be written, and the copy
// does not live in the system's own program folders (/usr, /usr/local included); with kNotReleaseFolder
// when the folder does not carry the release marker.
Status check_installable(const InstallLayout& layout, const CanWrite& can_write);

// Unpacks a verified release archive into the staged folder (through a temporary folder renamed into
// place, replacing an earlier staged update). The archive must hold the program's file at its top, or in
// its one top folder, with the release marker beside it.
Status stage_update(const std::filesystem::path& archive, const InstallLayout& layout);

// A hook after each step of the swap lets a test cut it short there, as a kill would.
using SwapHook = std::function<void(SwapStep)>;

// At exit: swaps a staged update in. False when there was none. The folder always holds a whole program:
// the swap is one exchange, and a swap cut short is finished (its leftovers sent to the Trash) by the next.
Result<bool> apply_staged_update(const InstallLayout& layout, const SwapHook& after = {});

}  // namespace pln
