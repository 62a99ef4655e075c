#include "updater/install.hpp"

#include <fmt/format.h>

#include <cstdio>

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

// Carried by a staged update until it is swapped in: after the exchange the live folder holds it (cleared
// next) and the folder left beside it does not, so a swap cut short is told from one not yet made.
constexpr std::string_view kStagedFlag = ".pagelin-staged";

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
  {
    std::FILE* flag = std::fopen((root / kStagedFlag).c_str(), "wx");
    if (!flag || std::fclose(flag) != 0) {
      remove_quietly(partial);
      return fail("The update could not be put in place beside the program.");
    }
  }
  remove_quietly(staged);
  std::error_code ec;
  fs::rename(root, staged, ec);
  if (root != partial) remove_quietly(partial);
  if (ec) {
    remove_quietly(partial);
    return fail("The update could not be put in place beside the program.");
  }
  return {};
}

Result<bool> apply_staged_update(const InstallLayout& layout, const SwapHook& after) {
  const fs::path staged = staged_update_folder(layout);
  auto step = [&](SwapStep done) {
    if (after) after(done);
  };
  std::error_code ec;
  // A swap cut short after its exchange: the live folder is the new release; finish what was left.
  if (holds_file(layout.folder, kStagedFlag)) fs::remove(layout.folder / kStagedFlag, ec);
  if (!fs::is_directory(fs::symlink_status(staged, ec))) return false;
  if (!holds_file(staged, kStagedFlag)) {
    TRY(trash_old_copy(staged));  // the old copy a swap cut short left beside the program
    return false;
  }
  if (!is_release_folder(staged, layout.executable)) {
    remove_quietly(staged);
    return fail("The staged update does not hold the program; it was removed.");
  }
  if (!is_release_folder(layout.folder, layout.executable)) {
    remove_quietly(staged);
    return fail(std::string(kNotReleaseFolder));
  }
  if (auto swapped = exchange_names(staged, layout.folder); !swapped)
    return fail(fmt::format("The update could not be swapped in: {}", swapped.error()));
  step(SwapStep::Exchanged);
  fs::remove(layout.folder / kStagedFlag, ec);
  step(SwapStep::Settled);
  TRY(trash_old_copy(staged));
  step(SwapStep::Trashed);
  return true;
}

}  // namespace pln
