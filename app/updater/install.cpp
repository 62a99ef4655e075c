#include "updater/install.hpp"

#include <fmt/format.h>

#include "archive/unpack.hpp"
#include "core/path_within.hpp"
#include "platform/system.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

fs::path beside(const InstallLayout& layout, std::string_view suffix) {
  return layout.folder.parent_path() / (layout.folder.filename().string() + std::string(suffix));
}

bool holds_program(const fs::path& folder, const std::string& executable) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(folder / executable, ec));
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
    if (path_below(layout.folder, system) && !path_below(layout.folder, "/usr/local"))
      return fail(std::string(kPackageManaged));
  if (!can_write(layout.folder) || !can_write(layout.folder.parent_path())) return fail(std::string(kPackageManaged));
  return {};
}

Status stage_update(const fs::path& archive, const InstallLayout& layout) {
  const fs::path partial = beside(layout, ".update-partial");
  const fs::path staged = staged_update_folder(layout);
  remove_quietly(partial);
  TRY(unpack_archive(archive, partial));
  fs::path root = partial;
  if (!holds_program(root, layout.executable)) {
    // Release archives may hold one top folder ("pagelin-1.2.0/pagelin").
    std::error_code ec;
    std::vector<fs::path> top;
    for (const auto& e : fs::directory_iterator(partial, ec)) top.push_back(e.path());
    if (top.size() == 1 && fs::is_directory(fs::symlink_status(top[0], ec)) && holds_program(top[0], layout.executable))
      root = top[0];
    else {
      remove_quietly(partial);
      return fail("The update archive does not hold the program — it was not installed.");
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

Result<bool> apply_staged_update(const InstallLayout& layout) {
  const fs::path staged = staged_update_folder(layout);
  const fs::path old = beside(layout, ".old");
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(staged, ec))) return false;
  if (!holds_program(staged, layout.executable)) {
    remove_quietly(staged);
    return fail("The staged update does not hold the program; it was removed.");
  }
  remove_quietly(old);
  fs::rename(layout.folder, old, ec);
  if (ec) return fail(fmt::format("The update could not be swapped in: {}", ec.message()));
  fs::rename(staged, layout.folder, ec);
  if (ec) {
    std::error_code back;
    fs::rename(old, layout.folder, back);
    return fail(fmt::format("The update could not be swapped in: {}", ec.message()));
  }
  remove_quietly(old);
  return true;
}

}  // namespace pln
