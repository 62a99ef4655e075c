/*
 * Both writers hand a callback to one template, which creates the temporary file, lets the
 * callback fill its descriptor, flushes and renames. A callback reports failure by returning false
 * with errno set, and the template turns that into the message and removes the temporary file. The
 * name test knows the pattern the template builds, so the two must change together.
 */
#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>
#include <cstring>

#include "platform/os_error.hpp"
#include "platform/unique_fd.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

std::string reason() { return std::strerror(errno); }

// Best effort: the rename itself is what makes the new content visible.
void sync_dir(const fs::path& dir) {
  // A target given as a bare file name has an empty parent, which means the current folder.
  UniqueFd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

}  // namespace

// ".<target name>.pagelin-XXXXXX.tmp"
bool is_atomic_temp_name(std::string_view name) {
  constexpr std::string_view mark = ".pagelin-", end = ".tmp";
  constexpr std::size_t random = 6;
  // The shortest name is 2 + 9 + 6 + 4 = 21 characters: the dot, one character of the target's
  // name, the mark, the random part and the ending.
  if (name.size() < 2 + mark.size() + random + end.size() || !name.starts_with('.') || !name.ends_with(end))
    return false;
  // Counted from the end, since the target's own name may have any length. In
  // .a.pagelin-AbC123.tmp the mark starts at 21 - 4 - 6 - 9 = 2.
  return name.substr(name.size() - end.size() - random - mark.size(), mark.size()) == mark;
}

namespace {

// The temporary file beside the target filled by `fill` (false with errno set on failure), then renamed over it.
template <typename Fill>
Status write_atomic(const fs::path& target, Fill fill) {
  fs::path dir = target.parent_path();
  // In the target's own folder because rename cannot cross file systems.
  std::string tmpl = (dir / ("." + target.filename().string() + ".pagelin-XXXXXX.tmp")).string();
  // The 4 is the length of .tmp. The call replaces the six X characters in tmpl, which from then
  // on names the real file.
  UniqueFd fd(::mkstemps(tmpl.data(), 4));
  if (!fd) return fail(fmt::format("Couldn't write {}: {}.", target.string(), reason()));
  // The reason arrives as finished text, because closing and unlinking may change errno.
  auto cleanup = [&](std::string why) {
    fd.reset();
    ::unlink(tmpl.c_str());
    return fail(fmt::format("Couldn't write {}: {}.", target.string(), why));
  };
  if (!fill(fd.get())) return cleanup(reason());
  // mkstemps creates the file for its owner alone, so the mode is widened. The flush comes before
  // the rename, or the target's name could point at content that a crash loses.
  if (::fchmod(fd.get(), 0644) != 0 || ::fsync(fd.get()) != 0) return cleanup(reason());
  // Closed by hand: a failing close can mean the data never reached the disk.
  if (::close(fd.release()) != 0) {
    ::unlink(tmpl.c_str());
    return fail(fmt::format("Couldn't write {}: {}.", target.string(), reason()));
  }
  if (::rename(tmpl.c_str(), target.c_str()) != 0) {
    auto why = reason();
    ::unlink(tmpl.c_str());
    return fail(fmt::format("Couldn't write {}: {}.", target.string(), why));
  }
  sync_dir(dir);
  return {};
}

}  // namespace

Status write_file_atomic(const fs::path& target, std::string_view bytes) {
  return write_atomic(target, [&](int fd) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
      ssize_t n = ::write(fd, p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      // A write may take fewer bytes than asked, so the loop goes on from where it stopped.
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    return true;
  });
}

Status copy_file_atomic(const fs::path& source, const fs::path& target) {
  // Opened before the temporary file is made, so an unreadable source leaves nothing behind. A
  // symbolic link as source is refused.
  UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!in) return fail(fmt::format("Couldn't read {}: {}.", source.string(), reason()));
  return write_atomic(target, [&](int fd) {
    bool kernel_copy = true;
    std::string block;
    for (;;) {
      ssize_t n = -1;
      if (kernel_copy) {
        // With null offsets both descriptors' own positions advance, so the buffered way can take
        // over mid-file without repeating or skipping bytes.
        n = ::copy_file_range(in.get(), nullptr, fd, nullptr, std::size_t{1} << 30, 0);
        // Across file systems some kernels refuse: the bytes go through a buffer instead.
        if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
          kernel_copy = false;
          continue;
        }
      } else {
        block.resize(std::size_t{1} << 20);
        n = ::read(in.get(), block.data(), block.size());
        for (ssize_t done = 0; n > 0 && done < n;) {
          ssize_t w = ::write(fd, block.data() + done, std::size_t(n - done));
          if (w < 0 && errno == EINTR) continue;
          if (w < 0) return false;
          done += w;
        }
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      // Zero is the end of the source in both ways of copying.
      if (n == 0) return true;
    }
  });
}

}  // namespace pln
