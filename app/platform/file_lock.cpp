#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.hpp"

namespace pln {

std::optional<FileLock> FileLock::take(const std::filesystem::path& file) { return take_at(AT_FDCWD, file); }

std::optional<FileLock> FileLock::take_at(int folder, const std::filesystem::path& file) {
  const std::string name = folder == AT_FDCWD ? file.native() : file.filename().native();
  UniqueFd fd(::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return std::nullopt;
  return FileLock(std::move(fd));
}

std::optional<FileLock> FileLock::take_existing(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return std::nullopt;
  return FileLock(std::move(fd));
}

namespace {

// The lock of the file now at `file`, taken when free or, with `wait`, once it is. A lock taken of a file
// its holder removed meanwhile is let go and the name opened again. Empty with the error when the lock is
// held (EWOULDBLOCK) or the file cannot be made.
std::pair<UniqueFd, int> lock_named(const std::filesystem::path& file, bool wait) {
  for (;;) {
    UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) return {UniqueFd(), errno};
    int locked;
    while ((locked = ::flock(fd.get(), wait ? LOCK_EX : LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (locked != 0) return {UniqueFd(), errno};
    struct stat held {
    }, named{};
    if (::fstat(fd.get(), &held) != 0) return {UniqueFd(), errno};
    if (::lstat(file.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
      return {std::move(fd), 0};
  }
}

}  // namespace

Result<NamedLock> NamedLock::wait(const std::filesystem::path& file) {
  auto [fd, error] = lock_named(file, true);
  if (!fd) return fail(os_error_text(error));
  return NamedLock(file, std::move(fd));
}

std::optional<NamedLock> NamedLock::try_take(const std::filesystem::path& file) {
  auto [fd, error] = lock_named(file, false);
  if (!fd) return std::nullopt;
  return NamedLock(file, std::move(fd));
}

NamedLock::~NamedLock() {
  if (!file_.empty()) ::unlink(file_.c_str());
}

bool file_lock_held(const std::filesystem::path& file) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return false;
  // A separate open description, so a lock this process holds through another one still conflicts.
  return ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

}  // namespace pln
