// Putting a downloaded release in place. The running copy lives in one folder (the program's file and
// what it needs beside it); an update is unpacked into "<folder>.update" beside it, and swapped in by
// renames when the program exits: the folder becomes "<folder>.old" (removed afterwards) and the
// update takes its name. A copy the user cannot write (a package manager's) is never touched.
#pragma once
#include <filesystem>
#include <functional>
#include <string>

#include "core/result.hpp"

namespace pln {

struct InstallLayout {
  std::filesystem::path folder;  // the running copy's folder
  std::string executable;        // the program's file name inside it
};

// The layout of the program that runs now.
InstallLayout running_install_layout();

std::filesystem::path staged_update_folder(const InstallLayout& layout);

using CanWrite = std::function<bool(const std::filesystem::path&)>;

// The sentence the dialog shows for a copy installed by the package manager.
inline constexpr std::string_view kPackageManaged =
    "This copy of Pagelin was installed by your package manager — update it through the package manager.";

// Fails with kPackageManaged unless the folder and the one holding it can be written, and the copy
// does not live in the system's own program folders.
Status check_installable(const InstallLayout& layout, const CanWrite& can_write);

// Unpacks a verified release archive into the staged folder (through a temporary folder renamed into
// place, replacing an earlier staged update). The archive must hold the program's file at its top, or in
// its one top folder.
Status stage_update(const std::filesystem::path& archive, const InstallLayout& layout);

// At exit: swaps a staged update in. False when there was none; the running copy is kept when a rename
// fails.
Result<bool> apply_staged_update(const InstallLayout& layout);

}  // namespace pln
