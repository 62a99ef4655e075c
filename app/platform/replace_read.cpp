/*
 * Compares the caller's stamp with a fresh one taken by name, both before and after an exchange.
 * The first check avoids a needless swap; the second catches a change made between check and swap.
 * After a second match the old file is unlinked and the target's folder synced.
 */
#include "platform/replace_read.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "platform/durable_file.hpp"
#include "platform/os_error.hpp"

namespace pln {

namespace {

// AT_SYMLINK_NOFOLLOW stamps a link itself, which is also what the renames move.
std::optional<FileStamp> stamp_at(int folder, const char* name) {
  struct stat st {};
  if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  constexpr std::int64_t kNs = 1'000'000'000;
  return FileStamp{std::uint64_t(st.st_size), std::int64_t(st.st_mtim.tv_sec) * kNs + st.st_mtim.tv_nsec,
                   std::int64_t(st.st_ctim.tv_sec) * kNs + st.st_ctim.tv_nsec, std::uint64_t(st.st_dev),
                   std::uint64_t(st.st_ino)};
}

// A name that cannot be stamped, such as one whose file is gone, counts as not holding the
// version.
bool holds(int folder, const char* name, const FileStamp& read) {
  const auto now = stamp_at(folder, name);
  return now && same_version(*now, read);
}

Status synced(int folder, const std::filesystem::path& to) {
  if (folder != AT_FDCWD) {
    if (::fsync(folder) != 0) return fail(os_error_text(errno));
    return {};
  }
  const auto parent = to.parent_path();
  return sync_folder(parent.empty() ? std::filesystem::path(".") : parent);
}

}  // namespace

bool same_version(const FileStamp& a, const FileStamp& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size && a.mtime_ns == b.mtime_ns;
}

std::string changed_meanwhile(const std::filesystem::path& target) {
  return fmt::format("{} changed on disk meanwhile, so it was left as it is", target.filename().string());
}

Status replace_read_at(int from_folder, const std::string& from, int to_folder, const std::filesystem::path& to,
                       const FileStamp& read) {
  // With an open folder only the last component counts: `/x/a.txt` becomes `a.txt`, looked up in
  // `to_folder`.
  const std::string to_name = to_folder == AT_FDCWD ? to.native() : to.filename().native();
  if (!holds(to_folder, to_name.c_str(), read)) return fail(changed_meanwhile(to));
  if (::renameat2(from_folder, from.c_str(), to_folder, to_name.c_str(), RENAME_EXCHANGE) != 0) {
    // A file system without the exchange: the check just made is the last word.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return fail(os_error_text(errno));
    // A plain rename leaves nothing under `from`, so no second check or unlink follows.
    if (::renameat(from_folder, from.c_str(), to_folder, to_name.c_str()) != 0) return fail(os_error_text(errno));
    return synced(to_folder, to);
  }
  // `from` now holds what `to` held at the moment of the exchange.
  if (!holds(from_folder, from.c_str(), read)) {
    // If swapping back fails, the system's text is returned and the file taken out remains under
    // `from`.
    const int back = ::renameat2(from_folder, from.c_str(), to_folder, to_name.c_str(), RENAME_EXCHANGE);
    if (back != 0) return fail(os_error_text(errno));
    return fail(changed_meanwhile(to));
  }
  // ENOENT passes because the old version is already gone from `from`.
  if (::unlinkat(from_folder, from.c_str(), 0) != 0 && errno != ENOENT) return fail(os_error_text(errno));
  return synced(to_folder, to);
}

Status replace_read(const std::filesystem::path& from, const std::filesystem::path& to, const FileStamp& read) {
  return replace_read_at(AT_FDCWD, from.native(), AT_FDCWD, to, read);
}

}  // namespace pln
