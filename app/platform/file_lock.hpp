// Advisory whole-file locks that tell a live writer from one that is gone: the kernel drops a lock when
// its holder ends, however it ends.
#pragma once
#include <filesystem>
#include <optional>
#include <utility>

#include "platform/unique_fd.hpp"

namespace pln {

class FileLock {
 public:
  // Creates the file when it is missing and takes its lock without waiting; none when another holder
  // has it or the file cannot be made.
  static std::optional<FileLock> take(const std::filesystem::path& file);
  // The lock of an existing file or folder (never through a link), taken without waiting; none when
  // another holder has it or it cannot be opened.
  static std::optional<FileLock> take_existing(const std::filesystem::path& path);

 private:
  explicit FileLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

// Whether a live holder (this process included) has the lock of an existing file.
bool file_lock_held(const std::filesystem::path& file);

}  // namespace pln
