/*
 * Copies an entry between two open folders, naming one component at a time. copy_tree turns its
 * paths into two open parents and two names for copy_tree_at, which runs a single TreeCopier. Its
 * copy_entry chooses by type, and copy_folder calls it again for each child, so the recursion
 * follows the depth of the tree. What is created is created exclusively, and made_target_ records
 * the first creation, which tells copy_tree_at whether a failure left something of its own to
 * remove. With durable, finish flushes files and folders from the inside out, and the target's
 * parent comes last.
 */
#include "platform/tree_copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/folder_names.hpp"
#include "platform/held_entry_ops.hpp"
#include "platform/os_error.hpp"
#include "platform/unique_fd.hpp"

namespace pln {

namespace {

namespace fs = std::filesystem;

class TreeCopier {
 public:
  explicit TreeCopier(bool durable) : durable_(durable) {}

  // Whether the copy created anything: the first thing it creates is always the target itself.
  bool made_target() const { return made_target_; }

  // The entry `name` of the folder open as `from_dir` becomes `as` in the folder open as `to_dir`.
  Status copy_entry(int from_dir, const std::string& name, int to_dir, const std::string& as, const fs::path& shown) {
    // Read before anything is opened, so the times given to the copy are those from before the
    // copy read the source.
    struct stat st {};
    if (::fstatat(from_dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(last_os_error_text());
    if (S_ISDIR(st.st_mode)) return copy_folder(from_dir, name, to_dir, as, st, shown);
    if (S_ISREG(st.st_mode)) return copy_file(from_dir, name, to_dir, as, st);
    if (S_ISLNK(st.st_mode)) return copy_link(from_dir, name, to_dir, as, st);
    return fail(fmt::format("“{}” is not a file, folder or link, so it can't be copied.", shown.string()));
  }

 private:
  Status copy_folder(int from_dir, const std::string& name, int to_dir, const std::string& as, const struct stat& st,
                     const fs::path& shown) {
    // O_NOFOLLOW makes this fail if the folder was swapped for a link after copy_entry examined
    // it.
    UniqueFd from(::openat(from_dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!from) return fail(last_os_error_text());
    // Owner-only until filled: the folder's own mode may forbid writing into it.
    if (::mkdirat(to_dir, as.c_str(), 0700) != 0) return fail(last_os_error_text());
    made_target_ = true;
    UniqueFd to(::openat(to_dir, as.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!to) return fail(last_os_error_text());
    auto names = folder_names(from.get());
    if (!names) return fail(os_error_text(names.error()));
    // Both folders stay open while their children are copied: ten nested folders hold 20
    // descriptors at the deepest, and a file being copied there adds two.
    for (const auto& entry : *names) TRY(copy_entry(from.get(), entry, to.get(), entry, shown / entry));
    return finish(to.get(), st);
  }

  Status copy_file(int from_dir, const std::string& name, int to_dir, const std::string& as, const struct stat& st) {
    UniqueFd from(::openat(from_dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!from) return fail(last_os_error_text());
    // O_EXCL fails on an existing file instead of overwriting it. The copy is readable by its
    // owner alone until finish gives it the source's mode.
    UniqueFd to(::openat(to_dir, as.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!to) return fail(last_os_error_text());
    made_target_ = true;
    TRY(copy_bytes(from.get(), to.get()));
    return finish(to.get(), st);
  }

  Status copy_link(int from_dir, const std::string& name, int to_dir, const std::string& as, const struct stat& st) {
    // One byte more than the target needs, because readlinkat cuts silently and only a result
    // shorter than the buffer is surely whole. A 10-byte target gets 11 bytes; if the link now
    // holds 30, the buffer grows to 22 and then 44, where 30 fits. A reported size of 0 starts at
    // 256.
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    for (;;) {
      ssize_t n = ::readlinkat(from_dir, name.c_str(), target.data(), target.size());
      if (n < 0) return fail(last_os_error_text());
      if (static_cast<std::size_t>(n) < target.size()) {
        target.resize(static_cast<std::size_t>(n));
        break;
      }
      target.resize(target.size() * 2);  // the link changed since it was examined
    }
    if (::symlinkat(target.c_str(), to_dir, as.c_str()) != 0) return fail(last_os_error_text());
    made_target_ = true;
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    // Some file systems keep no times of links; the link itself is what matters.
    (void)::utimensat(to_dir, as.c_str(), times, AT_SYMLINK_NOFOLLOW);
    return {};
  }

  static Status copy_bytes(int from, int to) {
    bool kernel_copy = true;
    std::vector<char> buffer;
    for (;;) {
      if (kernel_copy) {
        // Null offsets make the call advance both descriptors' own positions, so the next round,
        // or the read and write below, carries on where it ended. One call asks for at most 1 GiB,
        // and 0 means the end of the file.
        ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
        if (n == 0) return {};
        if (n > 0) continue;
        if (errno == EINTR) continue;
        // These four say that the kernel can't copy between this pair of files; other errors, such
        // as a full disk, end the copy.
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
          return fail(last_os_error_text());
        kernel_copy = false;  // nothing was copied by the failed call: go on by hand
        buffer.resize(1 << 20);
      }
      ssize_t n = ::read(from, buffer.data(), buffer.size());
      if (n == 0) return {};
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(last_os_error_text());
      }
      // A write may take less than asked: if 400,000 of 1,048,576 bytes go out, the next round
      // sends the remaining 648,576.
      for (ssize_t written = 0; written < n;) {
        ssize_t w = ::write(to, buffer.data() + written, static_cast<std::size_t>(n - written));
        if (w < 0) {
          if (errno == EINTR) continue;
          return fail(last_os_error_text());
        }
        written += w;
      }
    }
  }

  // The copy's mode and times come last: writing into a folder changes its modification time.
  Status finish(int fd, const struct stat& st) {
    // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100644
    // becomes 0644. Unlike a mode given at creation, this one is not narrowed by the umask.
    if (::fchmod(fd, st.st_mode & 07777) != 0) return fail(last_os_error_text());
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(fd, times) != 0) return fail(last_os_error_text());
    // Last, so that the flush covers the mode and times as well as the content.
    if (durable_ && ::fsync(fd) != 0) return fail(last_os_error_text());
    return {};
  }

  bool durable_;
  bool made_target_ = false;
};

// A bare name such as "a" has an empty parent, which stands for the current folder. Links on the
// way to a parent are followed; only the copied entry is taken as it is.
UniqueFd open_folder(const fs::path& folder) {
  return UniqueFd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

}  // namespace

Status copy_tree_at(int from_dir, const std::string& name, int to_dir, const std::string& as, bool durable,
                    const fs::path& shown) {
  TreeCopier copier(durable);
  auto copied = copier.copy_entry(from_dir, name, to_dir, as, shown);
  // When the target already existed, creating it failed with made_target() still false, so what
  // was there stays.
  if (!copied) {
    // A half copy would only block the next attempt; it holds nothing that is not still in the source.
    if (copier.made_target()) remove_tree_at(to_dir, as);
    return copied;
  }
  // The target's name is an entry of to_dir, which finish never flushes.
  if (durable && ::fsync(to_dir) != 0) return fail(last_os_error_text());
  return {};
}

Status copy_tree(const fs::path& source, const fs::path& target, bool durable) {
  fs::path from = source.lexically_normal();
  fs::path to = target.lexically_normal();
  // "a/b/" has an empty filename; its parent_path is "a/b", which splits into the folder "a" and
  // the name "b".
  if (from.filename().empty()) from = from.parent_path();
  if (to.filename().empty()) to = to.parent_path();
  UniqueFd from_parent = open_folder(from.parent_path());
  if (!from_parent) return fail(last_os_error_text());
  UniqueFd to_parent = open_folder(to.parent_path());
  if (!to_parent) return fail(last_os_error_text());

  return copy_tree_at(from_parent.get(), from.filename().string(), to_parent.get(), to.filename().string(), durable,
                      from);
}

}  // namespace pln
