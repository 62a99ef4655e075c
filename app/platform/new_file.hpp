// A file this process creates to fill: made exclusively (never through a link, never emptying one that
// exists) and locked for as long as its writer holds it, so that another process can tell a file still
// being written from one whose writer is gone. A file is handed out only once its lock is held and its
// name is still its own, so an unlocked file of ours is always one whose writer is gone.
#pragma once
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "core/result.hpp"
#include "platform/unique_fd.hpp"

namespace pln {

class NewFile {
 public:
  // Mode 0600 until set_mode; the system's text on failure (EEXIST when the name is taken).
  static Result<NewFile> create(const std::filesystem::path& path);
  // The same, made in the folder open as `folder` (a second descriptor of it is kept): `path` names the
  // file in messages and gives its name. A folder on the way swapped for a link since it was opened is
  // never written into, and the name is checked and removed in that folder only.
  static Result<NewFile> create_in(int folder, const std::filesystem::path& path);
  // The two answering the system's error number instead of its text: EEXIST when the name is taken,
  // EAGAIN when a sweep took the file in the moment before its lock (a caller may try another name).
  static std::expected<NewFile, int> try_create(const std::filesystem::path& path);
  static std::expected<NewFile, int> try_create_in(int folder, const std::filesystem::path& path);

  const std::filesystem::path& path() const { return path_; }
  int descriptor() const { return fd_.get(); }
  // A buffered stream over a duplicate of the descriptor, at the file's start; the caller closes it.
  Result<std::FILE*> stream() const;
  Status write(std::string_view bytes) const;
  Status sync() const;
  Status set_mode(std::filesystem::perms mode) const;
  // Whether the path still names this file (not removed, not swapped for another).
  bool still_named() const;
  // The folder it was made in when made with create_in, else none (-1).
  int folder_descriptor() const { return folder_.get(); }
  // Removes the name when it still is this file's; the system's error code, empty on success.
  std::error_code remove() const;

 private:
  NewFile(std::filesystem::path path, UniqueFd fd, UniqueFd folder = {})
      : path_(std::move(path)), fd_(std::move(fd)), folder_(std::move(folder)) {}
  std::filesystem::path path_;
  UniqueFd fd_;
  UniqueFd folder_;
};

// Whether a process with this id runs on this machine (one we may not signal counts as running).
bool process_running(std::uint32_t pid);

}  // namespace pln
