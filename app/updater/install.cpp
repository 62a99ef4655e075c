#include "updater/install.hpp"

#include <fmt/format.h>

#include <optional>

#include "archive/unpack.hpp"
#include "core/path_within.hpp"
#include "platform/rename_noreplace.hpp"
#include "platform/system.hpp"
#include "platform/trash.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

fs::path beside(const InstallLayout& layout, std::string_view suffix) {
  return layout.folder.parent_path() / (layout.folder.filename().string() + std::string(suffix));
}

bool holds_file(const fs::path& folder, std::string_view name) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(folder / name, ec));
}

bool holds_program(const fs::path& folder, const std::string& executable) { return holds_file(folder, executable); }

bool is_release_folder(const fs::path& folder, const std::string& executable) {
  return holds_program(folder, executable) && holds_file(folder, kReleaseMarker);
}

Status trash_old_copy(const fs::path& folder) {
  auto held = HeldEntry::open(folder);
  Status moved = held ? move_to_trash(*held) : Status(std::unexpected(held.error()));
  if (!moved) return fail(fmt::format("The old copy of Pagelin could not be moved to the Trash: {}", moved.error()));
  return {};
}

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

// The swap of the release folder: the staged update kept until an exit swaps it in, the folder never
// without a program (no swap where the file system cannot exchange), the old copy to the Trash. The first
// failure to trash is kept in `trash_failed`.
SwapOptions update_swap(const InstallLayout& layout, std::optional<std::string>& trash_failed) {
  return SwapOptions{.staged = staged_update_folder(layout),
                     .keep_staged = true,
                     .exchange_only = true,
                     .dispose = [&trash_failed](const fs::path& old) {
                       Status trashed = trash_old_copy(old);
                       if (!trashed && !trash_failed) trash_failed = trashed.error();
                       return trashed;
                     }};
}

}  // namespace

InstallLayout running_install_layout() {
  fs::path exe = current_executable();
  return InstallLayout{exe.parent_path(), exe.filename().string()};
}

fs::path staged_update_folder(const InstallLayout& layout) { return beside(layout, ".update"); }

Status check_installable(const InstallLayout& layout, const CanWrite& can_write) {
  if (layout.folder.empty() || layout.executable.empty() || !layout.folder.has_parent_path())
    return fail("The running copy of Pagelin cannot be found.");
  // The system's program folders belong to the package manager even for a user who may write them.
  for (const char* system : {"/usr", "/bin", "/sbin", "/lib", "/lib64"})
    if (path_below(layout.folder, system)) return fail(std::string(kPackageManaged));
  if (!can_write(layout.folder) || !can_write(layout.folder.parent_path())) return fail(std::string(kPackageManaged));
  if (!is_release_folder(layout.folder, layout.executable)) return fail(std::string(kNotReleaseFolder));
  return {};
}

Status stage_update(const fs::path& archive, const InstallLayout& layout) {
  const fs::path partial = beside(layout, ".update-partial");
  const fs::path staged = staged_update_folder(layout);
  remove_quietly(partial);
  TRY(unpack_archive(archive, partial));
  fs::path root = partial;
  if (!is_release_folder(root, layout.executable)) {
    // Release archives may hold one top folder ("pagelin-1.2.0/pagelin").
    std::error_code ec;
    std::vector<fs::path> top;
    for (const auto& e : fs::directory_iterator(partial, ec)) top.push_back(e.path());
    if (top.size() == 1 && fs::is_directory(fs::symlink_status(top[0], ec)) &&
        is_release_folder(top[0], layout.executable))
      root = top[0];
    else {
      remove_quietly(partial);
      return fail("The update archive does not hold the program — it was not installed.");
    }
  }
  if (!mark_staged(root)) {
    remove_quietly(partial);
    return fail("The update could not be put in place beside the program.");
  }
  std::optional<std::string> trash_failed;
  sweep_folder_swap(layout.folder, update_swap(layout, trash_failed));  // an old copy a cut swap left
  remove_quietly(staged);                                               // an earlier staged update
  Status moved = rename_no_replace_synced(root, staged);
  if (root != partial) remove_quietly(partial);
  if (!moved) {
    remove_quietly(partial);
    return fail("The update could not be put in place beside the program.");
  }
  return {};
}

Result<bool> apply_staged_update(const InstallLayout& layout, const SwapHook& after) {
  const fs::path staged = staged_update_folder(layout);
  std::optional<std::string> trash_failed;
  const SwapOptions options = update_swap(layout, trash_failed);
  // A swap cut short is finished first: the mark it left cleared, the old copy sent to the Trash.
  sweep_folder_swap(layout.folder, options);
  if (trash_failed) return fail(*trash_failed);
  if (!holds_staged_mark(staged)) return false;
  if (!is_release_folder(staged, layout.executable)) {
    remove_quietly(staged);
    return fail("The staged update does not hold the program; it was removed.");
  }
  if (!is_release_folder(layout.folder, layout.executable)) {
    remove_quietly(staged);
    return fail(std::string(kNotReleaseFolder));
  }
  if (auto swapped = swap_in_folder(layout.folder, options, SwapHooks{.after = after}); !swapped)
    return fail(fmt::format("The update could not be swapped in: {}", swapped.error()));
  if (trash_failed) return fail(*trash_failed);
  return true;
}

}  // namespace pln
