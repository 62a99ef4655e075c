/*
 * Moves a held entry into a trash folder by renaming it, so the entry and the trash must be on one
 * device and no content is copied. HeldEntry::open walks to the parent folder and keeps its
 * descriptor. move_to_trash picks the home trash or the one at the entry's mount point, lets
 * reserve_info claim a free name by putting the info in place, and then renames the entry to that
 * name. The info comes first so that an entry in the trash has its way back recorded; if the last
 * rename fails, the info is removed again.
 */
#include "platform/trash.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "core/ascii.hpp"
#include "core/percent.hpp"
#include "platform/system.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

std::string reason(int err) { return std::strerror(err); }

// O_NOFOLLOW refuses a link only as the last component. The data folder and the mount point are
// opened with it masked off, so those two may be links.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The folder `name` inside `parent`, made (0700) when missing; never through a link.
Result<UniqueFd> own_folder(int parent, const char* name) {
  // EEXIST also covers a file or link of that name; the openat below then refuses it.
  if (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return fail(reason(errno));
  UniqueFd fd(::openat(parent, name, kFolderFlags));
  if (!fd) return fail(reason(errno));
  return fd;
}

struct Trash {
  UniqueFd files, info;
  fs::path top;  // info paths are written relative to it; empty: absolute (the home trash)
};

// Takes over base and closes it on return; the trash works on through the descriptors of its two
// subfolders.
Result<Trash> open_trash(UniqueFd base, fs::path top) {
  Trash t;
  t.files = TRY(own_folder(base.get(), "files"));
  t.info = TRY(own_folder(base.get(), "info"));
  t.top = std::move(top);
  return t;
}

Result<Trash> home_trash() {
  auto data = xdg_data_home();
  if (!data) return fail("The home folder is unknown.");
  std::error_code ec;
  // The error is left unread because the open below fails if the folder is still missing.
  fs::create_directories(*data, ec);
  UniqueFd home(::open(data->c_str(), kFolderFlags & ~O_NOFOLLOW));
  if (!home) return fail(reason(errno));
  return open_trash(TRY(own_folder(home.get(), "Trash")), {});
}

// The mount point holding `path` (whose device is `device`), found by walking up its parents.
fs::path mount_point_of(fs::path path, dev_t device) {
  // For /media/usb/a/b.jpg on a drive mounted at /media/usb, the walk passes a and stops at
  // /media/usb, because /media is on another device. The parent of "/" is "/" itself, which ends
  // the walk there.
  for (;;) {
    fs::path parent = path.parent_path();
    struct stat st {};
    if (parent == path || ::lstat(parent.c_str(), &st) != 0 || st.st_dev != device) return path;
    path = std::move(parent);
  }
}

Result<Trash> top_trash(const fs::path& top) {
  UniqueFd top_fd(::open(top.c_str(), kFolderFlags & ~O_NOFOLLOW));
  if (!top_fd) return fail(reason(errno));
  const std::string name = fmt::format(".Trash-{}", ::getuid());
  UniqueFd own = TRY(own_folder(top_fd.get(), name.c_str()));
  struct stat st {};
  // own_folder accepts a folder that already exists, and another user may have made it. The owner
  // is read from the open descriptor, so the folder checked is the folder used.
  if (::fstat(own.get(), &st) != 0 || st.st_uid != ::getuid())
    return fail("The trash folder of this drive is not yours.");
  return open_trash(std::move(own), top);
}

std::string escaped_path(const std::string& path) { return percent_encode(path, "/-._~"); }

std::string trash_info(const std::string& shown_path) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  return fmt::format("[Trash Info]\nPath={}\nDeletionDate={}\n", escaped_path(shown_path), date);
}

// Writes the info under a free name: a temporary file, flushed, then renamed without replacing.
Result<std::string> reserve_info(const Trash& trash, const std::string& name, const std::string& info) {
  static std::atomic<unsigned> serial = 0;
  // The process id and the serial keep the temporary names of other processes and threads apart.
  const std::string temp = fmt::format(".{}.{}.trashinfo.part", ::getpid(), serial++);
  UniqueFd fd(::openat(trash.info.get(), temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return fail(reason(errno));
  if (::write(fd.get(), info.data(), info.size()) != static_cast<ssize_t>(info.size()) || ::fsync(fd.get()) != 0) {
    // Kept before unlinkat can overwrite errno.
    int err = errno;
    ::unlinkat(trash.info.get(), temp.c_str(), 0);
    return fail(reason(err));
  }
  // Tries "Series A", then "Series A.2", "Series A.3" and so on up to 9999. A name has to be free
  // among the files as well as the infos. Renaming without replacing makes the claim atomic, so
  // two processes can't both get one name; EEXIST moves on to the next number, while another error
  // ends the search.
  for (int n = 1; n < 10000; ++n) {
    std::string chosen = n == 1 ? name : fmt::format("{}.{}", name, n);
    std::string info_name = chosen + ".trashinfo";
    struct stat st {};
    if (::fstatat(trash.files.get(), chosen.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) continue;
    if (::renameat2(trash.info.get(), temp.c_str(), trash.info.get(), info_name.c_str(), RENAME_NOREPLACE) == 0)
      return chosen;
    if (errno != EEXIST) break;
  }
  int err = errno;
  ::unlinkat(trash.info.get(), temp.c_str(), 0);
  return fail(reason(err));
}

}  // namespace

Result<HeldEntry> HeldEntry::open(const fs::path& absolute) {
  if (!absolute.is_absolute()) return fail(reason(EINVAL));
  fs::path folder = absolute.parent_path();
  std::string name = absolute.filename().string();
  // A trailing slash leaves an empty name, so "/a/b/" is refused.
  if (name.empty() || name == "." || name == "..") return fail(reason(EINVAL));
  UniqueFd fd(::open("/", kFolderFlags));
  if (!fd) return fail(reason(errno));
  // For "/a/b/c" this opens a and then b, each relative to the one before, and closes the previous
  // folder as it goes. The entry c itself is not examined here, so a missing one shows only in
  // facts() or move_to_trash.
  for (const auto& part : folder.relative_path()) {
    if (part.empty()) continue;
    if (part == "." || part == "..") return fail(reason(EINVAL));
    UniqueFd next(::openat(fd.get(), part.c_str(), kFolderFlags));
    if (!next) return fail(reason(errno));
    fd = std::move(next);
  }
  return HeldEntry(std::move(fd), std::move(name), absolute);
}

std::optional<FileFacts> HeldEntry::facts() const { return file_facts_at(folder_.get(), name_); }

Status move_to_trash(const HeldEntry& entry) {
  struct stat st {};
  if (::fstatat(entry.folder_descriptor(), entry.name().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return fail(reason(errno));
  Result<Trash> trash = home_trash();
  struct stat home {};
  // A rename can't cross devices, so a home trash on another one is as unusable as one that failed
  // to open.
  if (!trash || ::fstat(trash->files.get(), &home) != 0 || home.st_dev != st.st_dev)
    trash = top_trash(mount_point_of(entry.path(), st.st_dev));
  if (!trash) return fail(trash.error());
  std::string shown = entry.path().string();
  // In a drive's own trash /media/usb/a/b.jpg is recorded as a/b.jpg, so the record still holds
  // when the drive is mounted elsewhere.
  if (!trash->top.empty()) shown = entry.path().lexically_relative(trash->top).string();
  auto chosen = TRY(reserve_info(*trash, entry.name(), trash_info(shown)));
  // Something may have taken the name among the files since reserve_info looked; it is then left
  // alone and the move fails.
  if (::renameat2(entry.folder_descriptor(), entry.name().c_str(), trash->files.get(), chosen.c_str(),
                  RENAME_NOREPLACE) != 0) {
    int err = errno;
    ::unlinkat(trash->info.get(), (chosen + ".trashinfo").c_str(), 0);
    return fail(reason(err));
  }
  return {};
}

}  // namespace pln
