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

fs::path staged_of(const fs::path& target, const SwapOptions& options) {
  return options.staged.empty() ? swap_staging_folder(target) : options.staged;
}

Status dispose_of(const fs::path& old, const SwapOptions& options) {
  return options.dispose ? options.dispose(old) : remove_tree(old);
}

// An old folder moved aside with nothing at the name goes back; one beside a folder at the name goes.
void settle_aside(const fs::path& target, const SwapOptions& options) {
  const fs::path aside = swap_aside_folder(target);
  if (!is_there(aside)) return;
  if (!is_there(target) && is_real_folder(aside)) {
    (void)rename_no_replace_synced(aside, target);
    return;
  }
  (void)dispose_of(aside, options);
}

// The mark of a kept staged folder is cleared once the folder is in (and synced, as every step).
Status clear_mark(const fs::path& folder) {
  if (!is_there(folder / kStagedMark)) return {};
  return remove_file_synced(folder / kStagedMark);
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

Status mark_staged(const fs::path& folder) {
  TRY(write_file_synced(folder / kStagedMark, ""));
  return sync_staged_tree(folder);
}

bool holds_staged_mark(const fs::path& folder) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(folder / kStagedMark, ec));
}

Status swap_in_folder(const fs::path& target, const SwapOptions& options, const SwapHooks& hooks) {
  const fs::path staged = staged_of(target, options), aside = swap_aside_folder(target);
  auto after = [&](SwapStep step) {
    if (hooks.after) hooks.after(step);
  };
  // The end of every road in: the mark cleared, then the old folder disposed of (what is left of it the
  // next sweep takes).
  auto finish = [&](const fs::path& old) -> Status {
    if (options.keep_staged) {
      (void)clear_mark(target);  // a mark left at the name the next sweep clears: it tells nothing then
      after(SwapStep::Settled);
    }
    if (is_there(old)) (void)dispose_of(old, options);
    after(SwapStep::Removed);
    return {};
  };
  if (!is_real_folder(staged) || (options.keep_staged && !holds_staged_mark(staged)))
    return fail("Nothing is staged to replace " + target.string() + ".");
  settle_aside(target, options);
  const bool had_old = is_there(target);
  if (had_old && !hooks.move_in) {
    const int error = hooks.without_exchange                                                                  ? EINVAL
                      : ::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0 ? 0
                                                                                                              : errno;
    if (error == 0) {
      TRY(sync_folder(parent_of(target)));
      if (parent_of(staged) != parent_of(target)) TRY(sync_folder(parent_of(staged)));
      after(SwapStep::Exchanged);
      return finish(staged);  // the old folder now
    }
    if (!exchange_unsupported(error) || options.exchange_only) return fail(os_error_text(error));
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
  return finish(aside);
}

void sweep_folder_swap(const fs::path& target, const SwapOptions& options) {
  settle_aside(target, options);
  const fs::path staged = staged_of(target, options);
  if (!options.keep_staged) {
    if (is_there(staged)) (void)remove_tree(staged);
    return;
  }
  // A mark at the name: a swap cut short after its exchange; the staging name holds the old folder then.
  if (is_real_folder(target)) (void)clear_mark(target);
  if (is_there(staged) && !holds_staged_mark(staged)) (void)dispose_of(staged, options);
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
