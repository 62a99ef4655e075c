/*
 * Reads, writes, copies, renames and removes files, forcing the results to disk with fsync. The
 * path versions pass AT_FDCWD to their _at versions, where the At helper picks the name to use and
 * knows which folder to sync. New data goes through write_all and then sync_and_close, so a file's
 * bytes are synced before its folder is. Creating or copying a file by plain path leaves the
 * folder sync to the caller, while the folder, rename and remove operations sync the folder
 * themselves.
 */
#include "platform/durable_file.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.hpp"
#include "platform/read_file.hpp"
#include "platform/unique_fd.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

Status os_fail() { return fail(last_os_error_text()); }

// write may take fewer bytes than offered, so the loop goes on from where it stopped; an
// interrupted call is repeated.
Status write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_fail();
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

// fsync, then a close whose failure counts: it can mean the data never reached the disk.
Status sync_and_close(UniqueFd& fd) {
  if (::fsync(fd.get()) != 0) return os_fail();
  // release() gives up ownership first, so the destructor does not close the same number a second
  // time.
  if (::close(fd.release()) != 0) return os_fail();
  return {};
}

// A bare "state.json" has an empty parent, which open would refuse; "." stands for it.
fs::path folder_of(const fs::path& p) {
  fs::path parent = p.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// A name in the folder open as `folder`, or a path with AT_FDCWD.
struct At {
  // With an open folder only the last part of the path is used, so the folders before it are not
  // looked up again. `path` is kept as a reference and must outlive this object.
  At(int folder, const fs::path& path)
      : folder(folder), path(path), name_(folder == AT_FDCWD ? path.native() : path.filename().native()) {}
  int folder;
  const fs::path& path;
  std::string name_;
  const char* name() const { return name_.c_str(); }
  Status sync_folder() const {
    if (folder == AT_FDCWD) return pln::sync_folder(folder_of(path));
    if (::fsync(folder) != 0) return os_fail();
    return {};
  }
  bool same_folder(const At& other) const {
    // Two paths are compared by their text, otherwise the descriptors by number. One folder
    // reached in two ways may count as two, which costs only an extra fsync.
    return folder == AT_FDCWD && other.folder == AT_FDCWD ? folder_of(path) == folder_of(other.path)
                                                          : folder == other.folder;
  }
};

}  // namespace

Result<std::string> read_file_bytes(const fs::path& path, std::uint64_t cap) {
  // Cleared so that a zero after a failed open tells a refusal without a system error, reported as
  // EISDIR, from a real one.
  errno = 0;
  auto file = ReadableFile::open(path);
  if (!file) return fail(errno ? last_os_error_text() : os_error_text(EISDIR));
  if (file->size() > cap) return fail(os_error_text(EFBIG));
  // The cap is passed again because the file can grow after its size was checked.
  auto bytes = file->read_rest(cap);
  if (!bytes) return fail(errno ? last_os_error_text() : os_error_text(EIO));
  return std::move(*bytes);
}

Status sync_folder(const fs::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return os_fail();
  if (::fsync(fd.get()) != 0) return os_fail();
  return {};
}

Result<FileSystemSync> FileSystemSync::open(const fs::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return fail(last_os_error_text());
  return FileSystemSync(std::move(fd));
}

Status FileSystemSync::wait() const {
  if (::syncfs(fd_.get()) != 0) return os_fail();
  return {};
}

Status copy_file_synced(const fs::path& from, const fs::path& to) { return copy_file_synced_at(from, AT_FDCWD, to); }

Status copy_file_synced_at(const fs::path& from, int folder, const fs::path& to) {
  errno = 0;
  auto src = ReadableFile::open(from);
  if (!src) return fail(errno ? last_os_error_text() : os_error_text(EISDIR));
  const At at{folder, to};
  // O_EXCL makes an existing name an error, even a dangling link, so nothing is overwritten.
  UniqueFd out(::openat(folder, at.name(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!out) return os_fail();
  std::string buffer(1 << 20, '\0');
  // Copies up to 1 MiB per read until a read returns zero; a 2.5 MiB file takes at least three
  // reads with data.
  for (;;) {
    ssize_t n = ::read(src->descriptor(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_fail();
    }
    if (n == 0) break;
    TRY(write_all(out.get(), std::string_view(buffer.data(), static_cast<std::size_t>(n))));
  }
  TRY(sync_and_close(out));
  return folder == AT_FDCWD ? Status{} : at.sync_folder();
}

Status keep_replaced_file_synced(int fd, const fs::path& to) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return os_fail();
  // A file with another name could still change through it: that one is copied.
  if (S_ISREG(st.st_mode) && st.st_nlink == 1 &&
      ::linkat(AT_FDCWD, open_file_path(fd).c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    // The new name shares the file's data, so syncing this descriptor covers the bytes under both
    // names.
    if (::fsync(fd) != 0) return os_fail();
    return {};
  }
  // Another file system, or one without links: the copy says what else is wrong.
  return copy_file_synced(open_file_path(fd), to);
}

Status write_file_synced(const fs::path& path, std::string_view bytes) {
  return write_file_synced_at(AT_FDCWD, path, bytes);
}

Status write_file_synced_at(int folder, const fs::path& path, std::string_view bytes) {
  const At at{folder, path};
  // O_TRUNC empties an existing file in place, and O_NOFOLLOW turns a link at the last name into
  // an error instead of writing through it.
  UniqueFd out(::openat(folder, at.name(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!out) return os_fail();
  TRY(write_all(out.get(), bytes));
  TRY(sync_and_close(out));
  return folder == AT_FDCWD ? Status{} : at.sync_folder();
}

Status make_folder_synced(const fs::path& path) { return make_folder_synced_at(AT_FDCWD, path); }

Status make_folder_synced_at(int folder, const fs::path& path) {
  const At at{folder, path};
  if (::mkdirat(folder, at.name(), 0755) != 0) return os_fail();
  return at.sync_folder();
}

Status rename_synced(const fs::path& from, const fs::path& to) {
  return rename_synced_at(AT_FDCWD, from, AT_FDCWD, to, true);
}

Status rename_synced_at(int from_folder, const fs::path& from, int to_folder, const fs::path& to, bool replace) {
  const At a{from_folder, from}, b{to_folder, to};
  // RENAME_NOREPLACE makes the check and the rename one step, so no file can appear at `to` in
  // between.
  if (::renameat2(from_folder, a.name(), to_folder, b.name(), replace ? 0 : RENAME_NOREPLACE) != 0) return os_fail();
  // The folder that gains the name is synced before the one that loses it, so the new name is on
  // the disk before the old one's removal is forced there.
  TRY(b.sync_folder());
  if (!a.same_folder(b)) TRY(a.sync_folder());
  return {};
}

Result<fs::path> keep_damaged_aside(const fs::path& path, std::uint64_t unix_seconds) {
  auto aside = path;
  // Appended to the file name itself: "state.json" at 1700000000 becomes
  // "state.json.corrupt-1700000000" in the same folder.
  aside += ".corrupt-" + std::to_string(unix_seconds);
  TRY(rename_synced(path, aside));
  return aside;
}

Status remove_file_synced(const fs::path& path) { return remove_file_synced_at(AT_FDCWD, path); }

Status remove_file_synced_at(int folder, const fs::path& path) {
  const At at{folder, path};
  if (::unlinkat(folder, at.name(), 0) != 0) {
    // Nothing was changed here, so there is no folder to sync.
    if (errno == ENOENT) return {};
    return os_fail();
  }
  return at.sync_folder();
}

Status remove_tree(const fs::path& path) {
  std::error_code ec;
  // With an error_code this does not throw on a file system error, and a missing path counts as
  // zero entries removed.
  fs::remove_all(path, ec);
  if (ec) return fail(os_error_text(ec));
  (void)sync_folder(folder_of(path));
  return {};
}

}  // namespace pln
