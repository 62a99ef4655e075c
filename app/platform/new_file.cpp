/*
 * Creates a file exclusively, locks it and then works on it through its descriptor. Both creation
 * routes open, lock and compare the name with the descriptor before handing the object out. Name
 * checks and removal go through the held folder when there is one, else through the full path,
 * while writing, syncing and mode changes use the descriptor and so follow the file even if it is
 * renamed.
 */
#include "platform/new_file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.hpp"

namespace pln {

namespace {

// The name in the folder open as `folder`, or the path itself when no folder is held.
int at_folder(const UniqueFd& folder) { return folder ? folder.get() : AT_FDCWD; }
std::string at_name(const UniqueFd& folder, const std::filesystem::path& path) {
  return folder ? path.filename().native() : path.native();
}

}  // namespace

std::expected<NewFile, int> NewFile::try_create(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return std::unexpected(errno);
  NewFile file(path, std::move(fd));
  // A sweep removes an unlocked file of ours, under its own lock: one taken in the moment before ours
  // leaves this descriptor without the name.
  if (::flock(file.fd_.get(), LOCK_EX | LOCK_NB) != 0 || !file.still_named()) {
    (void)file.remove();
    return std::unexpected(EAGAIN);
  }
  return file;
}

std::expected<NewFile, int> NewFile::try_create_in(int folder, const std::filesystem::path& path) {
  // The duplicate keeps the folder open for later name checks and removal, even after the caller
  // closes its own descriptor.
  UniqueFd held = duplicate_descriptor(folder);
  if (!held) return std::unexpected(errno);
  const std::string name = path.filename().native();
  // A path such as "a/b/" has an empty file name and "a/.." gives "..", neither of which names a
  // new file in the folder.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    return std::unexpected(EINVAL);
  UniqueFd fd(::openat(held.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return std::unexpected(errno);
  NewFile file(path, std::move(fd), std::move(held));
  if (::flock(file.fd_.get(), LOCK_EX | LOCK_NB) != 0 || !file.still_named()) {
    (void)file.remove();
    return std::unexpected(EAGAIN);
  }
  return file;
}

Result<NewFile> NewFile::create(const std::filesystem::path& path) {
  auto file = try_create(path);
  if (!file) return fail(os_error_text(file.error()));
  return std::move(*file);
}

Result<NewFile> NewFile::create_in(int folder, const std::filesystem::path& path) {
  auto file = try_create_in(folder, path);
  if (!file) return fail(os_error_text(file.error()));
  return std::move(*file);
}

std::error_code NewFile::remove() const {
  if (!still_named()) return std::make_error_code(std::errc::no_such_file_or_directory);
  if (::unlinkat(at_folder(folder_), at_name(folder_, path_).c_str(), 0) != 0) return {errno, std::system_category()};
  return {};
}

Result<std::FILE*> NewFile::stream() const {
  // The duplicate shares the file offset and the flock with fd_: the seek also moves where write()
  // continues, and the lock lasts until both are closed.
  UniqueFd copy(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
  if (!copy || ::lseek(copy.get(), 0, SEEK_SET) != 0) return fail(last_os_error_text());
  std::FILE* f = ::fdopen(copy.get(), "wb");
  if (!f) return fail(last_os_error_text());
  // The stream owns the descriptor from here, so fclose closes it.
  copy.release();
  return f;
}

Status NewFile::write(std::string_view bytes) const {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error_text());
    }
    // A write may be short: if 4 of 10 bytes went out, the loop goes on with the remaining 6.
    bytes.remove_prefix(std::size_t(n));
  }
  return {};
}

Status NewFile::sync() const {
  if (::fsync(fd_.get()) != 0) return fail(last_os_error_text());
  return {};
}

Status NewFile::set_mode(std::filesystem::perms mode) const {
  if (::fchmod(fd_.get(), static_cast<mode_t>(mode) & 07777) != 0) return fail(last_os_error_text());
  return {};
}

bool NewFile::still_named() const {
  struct stat held {
  }, named{};
  if (::fstat(fd_.get(), &held) != 0 ||
      ::fstatat(at_folder(folder_), at_name(folder_, path_).c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
    return false;
  // Device and inode together identify a file; a symbolic link put at the name is compared as
  // itself, so it does not match.
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

bool process_running(std::uint32_t pid) {
  // kill with id 0 addresses the caller's own process group and would succeed.
  if (pid == 0) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace pln
