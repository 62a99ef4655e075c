// Advisory whole-file locks that tell a live writer from one that is gone: the kernel drops a lock when
// its holder ends, however it ends.
#pragma once
#include <filesystem>
#include <optional>

namespace pln {

class FileLock {
 public:
  // Creates the file when it is missing and takes its lock without waiting; none when another holder
  // has it or the file cannot be made.
  static std::optional<FileLock> take(const std::filesystem::path& file);

  FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Whether a live holder (this process included) has the lock of an existing file.
bool file_lock_held(const std::filesystem::path& file);

}  // namespace pln
