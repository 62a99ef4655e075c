// File operations whose effect is on the disk when they return: every written file and every changed
// folder is fsynced. Errors are the system's text, "<message> (os error N)".
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/sync_file.hpp"
#include "platform/unique_fd.hpp"

namespace pln {

// The whole regular file (links followed), refused beyond `cap` bytes.
Result<std::string> read_file_bytes(const std::filesystem::path& path, std::uint64_t cap);

Status sync_folder(const std::filesystem::path& folder);

// A wait for everything written to one file system since this was opened: many new files on the disk at
// once instead of a sync each. Open it before the first of them is written, so that a write-back error of
// any of them is reported even when the system met it before the wait. It waits for other writers to that
// file system too.
class FileSystemSync {
 public:
  static Result<FileSystemSync> open(const std::filesystem::path& folder);
  Status wait() const;

 private:
  explicit FileSystemSync(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

// Creates `to` (which must not exist) with the bytes of `from`, mode 0644, fsynced; the new name is on the
// disk once the caller syncs the folder of `to` (one sync for the many files it may put there).
Status copy_file_synced(const std::filesystem::path& from, const std::filesystem::path& to);
// Keeps the open regular file `fd` under `to` (which must not exist), its bytes on the disk when this
// returns and its name as copy_file_synced leaves it. For a caller that goes on to replace the original by
// renaming a new file over its name: a second name of the same file when it has no other name and `to` is on
// its file system, so the kept file ends up with the only name; else a copy as copy_file_synced makes.
Status keep_replaced_file_synced(int fd, const std::filesystem::path& to);
// Creates or empties `path`, writes the bytes and fsyncs it.
Status write_file_synced(const std::filesystem::path& path, std::string_view bytes);
// Creates the one folder `path` (which must not exist) and fsyncs its parent.
Status make_folder_synced(const std::filesystem::path& path);
// Renames, replacing a file at `to`, then fsyncs the folders of both names.
Status rename_synced(const std::filesystem::path& from, const std::filesystem::path& to);
// A store file that exists but cannot be read is renamed to "<name>.corrupt-<unix seconds>", so the write
// that replaces it loses nothing; answers the new name.
Result<std::filesystem::path> keep_damaged_aside(const std::filesystem::path& path, std::uint64_t unix_seconds);
// Removes a file (not a folder) and fsyncs its folder; a missing file is no failure.
Status remove_file_synced(const std::filesystem::path& path);
// The same five on an entry of the folder open as `folder` (its name is the path's last; the path names it
// in messages), or on the path itself with AT_FDCWD, so a folder swapped for a link since it was opened is
// never followed. The file or folder made and the folders changed are on the disk when these return.
Status copy_file_synced_at(const std::filesystem::path& from, int folder, const std::filesystem::path& to);
Status write_file_synced_at(int folder, const std::filesystem::path& path, std::string_view bytes);
Status make_folder_synced_at(int folder, const std::filesystem::path& path);
// `replace` false: never over what `to` names (the system's "File exists" text).
Status rename_synced_at(int from_folder, const std::filesystem::path& from, int to_folder,
                        const std::filesystem::path& to, bool replace);
Status remove_file_synced_at(int folder, const std::filesystem::path& path);

// Removes a folder with everything in it (links are removed, never followed); missing is no failure.
Status remove_tree(const std::filesystem::path& path);

}  // namespace pln
