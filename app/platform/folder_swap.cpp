#include "platform/folder_swap.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <unistd.h>

#include <cerrno>

#include "platform/durable_file.hpp"
#include "platform/os_error.hpp"
#include "platform/rename_noreplace.hpp"
#include "platform/unique_fd.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

fs::path beside(const fs::path& target, std::string_view suffix) {
  return target.parent_path() / ("." + target.filename().string() + std::string(suffix));
}

fs::path parent_of(const fs::path& p) { return p.has_parent_path() ? p.parent_path() : fs::path("."); }

bool is_there(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

bool is_real_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(p, ec));
}

// An old folder moved aside with nothing at the name goes back; one beside a folder at the name goes.
void settle_aside(const fs::path& target) {
  const fs::path aside = swap_aside_folder(target);
  if (!is_there(aside)) return;
  if (!is_there(target) && is_real_folder(aside)) {
    (void)rename_no_replace_synced(aside, target);
    return;
  }
  (void)remove_tree(aside);
}

// Errors that say the file system cannot exchange two names, as opposed to a failure of this exchange.
bool exchange_unsupported(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

}  // namespace

fs::path swap_staging_folder(const fs::path& target) { return beside(target, ".new"); }
fs::path swap_aside_folder(const fs::path& target) { return beside(target, ".old"); }

Status sync_staged_tree(const fs::path& staged) {
  UniqueFd fd(::open(staged.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd || ::syncfs(fd.get()) != 0) return fail(last_os_error_text());
  return {};
}

Status swap_in_folder(const fs::path& target, const SwapHooks& hooks) {
  const fs::path staged = swap_staging_folder(target), aside = swap_aside_folder(target);
  auto after = [&](SwapStep step) {
    if (hooks.after) hooks.after(step);
  };
  if (!is_real_folder(staged)) return fail("Nothing is staged to replace " + target.string() + ".");
  settle_aside(target);
  const bool had_old = is_there(target);
  if (had_old && !hooks.without_exchange && !hooks.move_in) {
    if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
      TRY(sync_folder(parent_of(target)));
      after(SwapStep::Exchanged);
      (void)remove_tree(staged);  // the old folder now; what is left of it the next sweep removes
      after(SwapStep::Removed);
      return {};
    }
    if (!exchange_unsupported(errno)) return fail(last_os_error_text());
  }
  if (had_old) {
    TRY(rename_no_replace_synced(target, aside));
    after(SwapStep::MovedAside);
  }
  Status moved = hooks.move_in ? hooks.move_in(staged, target) : rename_no_replace_synced(staged, target);
  if (!moved) {
    if (had_old) (void)rename_no_replace_synced(aside, target);
    return moved;
  }
  after(SwapStep::MovedIn);
  if (had_old) (void)remove_tree(aside);
  after(SwapStep::Removed);
  return {};
}

void sweep_folder_swap(const fs::path& target) {
  settle_aside(target);
  if (is_there(swap_staging_folder(target))) (void)remove_tree(swap_staging_folder(target));
}

void sweep_folder_swaps_in(const fs::path& parent) {
  std::error_code ec;
  std::vector<fs::path> targets;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() > 5 && name.front() == '.' && (name.ends_with(".new") || name.ends_with(".old")))
      targets.push_back(parent / name.substr(1, name.size() - 5));
  }
  for (const auto& target : targets) sweep_folder_swap(target);
}

}  // namespace pln
