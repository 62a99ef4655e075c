// Advisory whole-file locks that tell a live writer from one that is gone: the kernel drops a lock when
// its holder ends, however it ends.
#pragma once
#include <filesystem>
#include <optional>
#include <utility>

#include "core/result.hpp"
#include "platform/unique_fd.hpp"

namespace pln {

class FileLock {
 public:
  // Creates the file when it is missing and takes its lock without waiting; none when another holder
  // has it or the file cannot be made.
  static std::optional<FileLock> take(const std::filesystem::path& file);
  // The same for the entry of the folder open as `folder` named by the path's last name (or the path
  // itself with AT_FDCWD).
  static std::optional<FileLock> take_at(int folder, const std::filesystem::path& file);
  // The lock of an existing file or folder (never through a link), taken without waiting; none when
  // another holder has it or it cannot be opened.
  static std::optional<FileLock> take_existing(const std::filesystem::path& path);

 private:
  explicit FileLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

// A lock that a shared name stands for across processes (a model pair being installed): its file exists
// while the lock is held or waited for and goes with its last holder, and a holder that was killed leaves
// only a file whose lock is free. Two holders in one process exclude each other as well.
class NamedLock {
 public:
  // Waits while another holder has it; fails only when the file cannot be made.
  static Result<NamedLock> wait(const std::filesystem::path& file);
  // None when another holder has it or the file cannot be made.
  static std::optional<NamedLock> try_take(const std::filesystem::path& file);

  NamedLock(NamedLock&& other) noexcept : file_(std::exchange(other.file_, {})), fd_(std::move(other.fd_)) {}
  NamedLock& operator=(NamedLock&&) = delete;
  // The file goes first, then the lock: a waiter that gets the lock of the removed file opens the name again.
  ~NamedLock();

 private:
  NamedLock(std::filesystem::path file, UniqueFd fd) : file_(std::move(file)), fd_(std::move(fd)) {}
  std::filesystem::path file_;
  UniqueFd fd_;
};

// Whether a live holder (this process included) has the lock of an existing file.
bool file_lock_held(const std::filesystem::path& file);

}  // namespace pln
