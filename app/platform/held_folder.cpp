/*
 * Turns a caller's path into components relative to a folder held open, then walks them one openat
 * at a time. below() does the textual half and decides whether a path belongs here; entry() does
 * the walk and hands out the last name with its parent's descriptor. files() and held_file_stamp()
 * build on entry(), while through() and holds() need only the textual half.
 */
#include "platform/held_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include <fmt/format.h>

#include "platform/folder_names.hpp"
#include "platform/os_error.hpp"
#include "platform/read_file.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// `path`'s components after those of `folder`, when `path` starts with all of them; none otherwise.
std::optional<fs::path> rest_after(const fs::path& path, const fs::path& folder) {
  // Normalised as text, without touching the disk: for folder /a/b, the path /a/b/x/../c leaves c.
  const fs::path p = path.lexically_normal(), f = folder.lexically_normal();
  auto pi = p.begin(), fi = f.begin();
  for (; fi != f.end(); ++fi) {
    if (fi->empty()) continue;  // a trailing separator
    // Whole components must match, so /a/bc is not below /a/b.
    if (pi == p.end() || *pi != *fi) return std::nullopt;
    ++pi;
  }
  fs::path rest;
  for (; pi != p.end(); ++pi) {
    if (pi->empty()) continue;
    // After normalising, ".." survives only at the front of a relative path: folder .. and path
    // ../../x would climb out.
    if (*pi == "..") return std::nullopt;
    rest /= *pi;
  }
  return rest;
}

}  // namespace

Result<HeldFolder> HeldFolder::open(const fs::path& canonical, const fs::path& named) {
  const HeldEntry entry = TRY(HeldEntry::open(canonical));
  UniqueFd fd(::openat(entry.folder_descriptor(), entry.name().c_str(), kFolderFlags));
  if (!fd) return fail(os_error_text(errno));
  return HeldFolder(std::move(fd), canonical, named);
}

Result<HeldFolder> HeldFolder::open_resolved(const fs::path& named) {
  std::error_code ec;
  const fs::path real = fs::canonical(named, ec);
  if (ec) return fail(os_error_text(ec));
  return open(real, named);
}

Result<fs::path> HeldFolder::below(const fs::path& path) const {
  // The caller's spelling is tried first, then the canonical one; EXDEV stands for a path that
  // lies elsewhere.
  auto rest = rest_after(path, named_);
  if (!rest) rest = rest_after(path, canonical_);
  if (!rest) return fail(os_error_text(EXDEV));
  return *rest;
}

Result<std::vector<std::string>> HeldFolder::files(const fs::path& path) const {
  const fs::path rest = TRY(below(path));
  UniqueFd fd;
  if (rest.empty()) {
    // Opening "." gives a listing position of its own; a duplicate of fd_ would share one with it.
    fd = UniqueFd(::openat(fd_.get(), ".", kFolderFlags));
  } else {
    const HeldEntry folder = TRY(entry(path));
    fd = UniqueFd(::openat(folder.folder_descriptor(), folder.name().c_str(), kFolderFlags));
  }
  if (!fd) return fail(os_error_text(errno));
  auto listed = folder_names(fd.get());
  if (!listed) return fail(os_error_text(listed.error()));
  std::vector<std::string> names;
  for (auto& name : *listed) {
    struct stat st {};
    // An entry that vanished since the listing is skipped rather than failing the whole call.
    if (::fstatat(fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      names.push_back(std::move(name));
  }
  return names;
}

fs::path HeldFolder::through(const fs::path& path) const {
  auto rest = below(path);
  if (!rest) return path;
  return rest->empty() ? open_file_path(fd_.get()) : open_file_path(fd_.get()) / *rest;
}

bool HeldFolder::holds(const fs::path& path) const { return below(path).has_value(); }

Result<HeldEntry> HeldFolder::entry(const fs::path& path, bool make_folders) const {
  const fs::path rest = TRY(below(path));
  if (rest.empty()) return fail(os_error_text(EINVAL));  // the folder itself is no entry of it
  // A duplicate, so the walk can replace fd at each step while fd_ stays open, and the returned
  // entry owns its descriptor.
  UniqueFd fd(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
  if (!fd) return fail(os_error_text(errno));
  fs::path walked = named_;
  // For a/b/c.txt this opens a, then b; c.txt is not looked up, so it may be missing.
  for (const auto& part : rest.parent_path()) {
    walked /= part;
    UniqueFd next(::openat(fd.get(), part.c_str(), kFolderFlags));
    if (!next && errno == ENOENT && make_folders) {
      // EEXIST means someone else made it first; the open below still refuses a link or a
      // non-folder.
      if (::mkdirat(fd.get(), part.c_str(), 0755) != 0 && errno != EEXIST) return fail(os_error_text(errno));
      if (::fsync(fd.get()) != 0) return fail(os_error_text(errno));
      next = UniqueFd(::openat(fd.get(), part.c_str(), kFolderFlags));
    }
    if (!next) {
      // Saved because the fstatat below may overwrite errno.
      const int error = errno;
      // A folder on the way swapped for a link since the check: said so, rather than the system's riddle.
      struct stat st {};
      if (::fstatat(fd.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return fail(
            fmt::format("{} has become a link since it was checked; nothing goes through it.", walked.string()));
      return fail(os_error_text(error));
    }
    fd = std::move(next);
  }
  return HeldEntry(std::move(fd), rest.filename().native(), path);
}

std::optional<FileStamp> held_file_stamp(const HeldFolder& folder, const fs::path& path) {
  auto entry = folder.entry(path);
  if (!entry) return std::nullopt;
  auto facts = entry->facts();
  if (!facts) return std::nullopt;
  return file_stamp(*facts);
}

}  // namespace pln
