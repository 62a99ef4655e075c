/*
 * Has the kernel test and rename in one step through renameat2; the text form wraps the error-code
 * form, and the synced form adds folder syncs after the rename.
 */
#include "platform/rename_noreplace.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

#include "platform/durable_file.hpp"
#include "platform/os_error.hpp"

namespace pln {

std::error_code rename_no_replace_code(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
    return {errno, std::system_category()};
  return {};
}

Status rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (auto ec = rename_no_replace_code(from, to)) return fail(os_error_text(ec));
  return {};
}

Status rename_no_replace_synced(const std::filesystem::path& from, const std::filesystem::path& to) {
  TRY(rename_no_replace(from, to));
  // A bare name such as `a.txt` has no parent path, so its folder is `.`.
  auto folder = [](const std::filesystem::path& p) { return p.has_parent_path() ? p.parent_path() : "."; };
  // A failure from here on is reported with the rename already done.
  TRY(sync_folder(folder(to)));
  if (folder(from) != folder(to)) TRY(sync_folder(folder(from)));
  return {};
}

Status exchange_names(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) return fail(last_os_error_text());
  return {};
}

}  // namespace pln
