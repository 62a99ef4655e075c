/*
 * Looks up what the system knows about files and folders: type, size, times, identity, listings
 * and write access. The stat variants feed facts_of, which turns the system's struct into
 * FileFacts. Both listing functions open the folder once, walk it with read_entries and look names
 * up relative to that same descriptor, so a folder renamed meanwhile is still read consistently.
 * Failed lookups come back as an empty optional, false or FileType::Other rather than as an error
 * text.
 */
#include "platform/file_facts.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace pln {

namespace {

// A socket, pipe or device matches none of the three tests and keeps the type FileFacts starts
// with.
FileFacts facts_of(const struct stat& st) {
  FileFacts f;
  if (S_ISREG(st.st_mode))
    f.type = FileType::Regular;
  else if (S_ISDIR(st.st_mode))
    f.type = FileType::Directory;
  else if (S_ISLNK(st.st_mode))
    f.type = FileType::Symlink;
  // st_size is signed; a negative value would turn into a huge number in the unsigned field, so it
  // becomes 0.
  f.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  f.mtime_sec = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  f.mtime_nsec = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
  f.ctime_sec = static_cast<std::int64_t>(st.st_ctim.tv_sec);
  f.ctime_nsec = static_cast<std::uint32_t>(st.st_ctim.tv_nsec);
  f.device = static_cast<std::uint64_t>(st.st_dev);
  f.inode = static_cast<std::uint64_t>(st.st_ino);
  return f;
}

}  // namespace

std::optional<FileFacts> file_facts(const std::filesystem::path& path, bool follow_links) {
  struct stat st {};
  // With follow_links a dangling link yields nothing; without it the link itself is described.
  int rc = follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) return std::nullopt;
  return facts_of(st);
}

// Describes a link itself, not its target. A relative `name` is looked up in the open folder, so a
// descriptor from open_folder_for_facts serves here.
std::optional<FileFacts> file_facts_at(int folder_fd, const std::string& name) {
  struct stat st {};
  if (::fstatat(folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return facts_of(st);
}

// Describes the file already open, whatever its path names by now.
std::optional<FileFacts> file_facts_of(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return facts_of(st);
}

UniqueFd open_folder_for_facts(const std::filesystem::path& folder) {
  // O_PATH needs no read permission on the folder; the descriptor serves for lookups but cannot
  // list entries.
  return UniqueFd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

bool names_folder(const std::string& path) {
  // The system would stop at a NUL: "/home", a NUL and "x" would be tested as "/home" and wrongly
  // accepted.
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

std::string not_a_folder(const std::string& path) { return "Not a folder: " + path; }

// True for kernel interfaces such as /proc and /sys, decided by the file system's magic number. A
// folder that cannot be examined counts as an ordinary one, and so does tmpfs, which is not in the
// list.
bool on_virtual_file_system(const std::filesystem::path& folder) {
  struct statfs st {};
  if (::statfs(folder.c_str(), &st) != 0) return false;
  switch (static_cast<unsigned long>(st.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case BPF_FS_MAGIC:
    case PSTOREFS_MAGIC:
    case SELINUX_MAGIC:
    case SMACK_MAGIC:
    case BINFMTFS_MAGIC:
    case NSFS_MAGIC:
    case EFIVARFS_MAGIC:
    case 0x62656570:  // configfs
    case 0x67596969:  // rpc_pipefs
    case 0x19800202:  // mqueue
      return true;
    default: return false;
  }
}

namespace {

UniqueFd open_listing(const std::filesystem::path& folder) {
  return UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Calls entry(name, d_type) for every entry of the open folder but "." and "..", reading the listing in
// large blocks straight from the descriptor (without the second look at the folder opendir takes). False
// when a failed read ended the listing early.
template <class OnEntry>
bool read_entries(int fd, OnEntry entry) {
  // The kernel packs dirent64 records into this block and they are read in place, hence the
  // alignment.
  alignas(dirent64) char block[32 * 1024];
  for (;;) {
    const ssize_t n = ::getdents64(fd, block, sizeof block);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const dirent64*>(block + at);
      // Records vary in length with their names, so d_reclen is the only way to the next one.
      at += e->d_reclen;
      const std::string_view name = e->d_name;
      if (name != "." && name != "..") entry(e->d_name, e->d_type);
    }
  }
}

// What the entry is, links followed; Other when it cannot be looked up.
FileType followed_type(int folder_fd, const char* name) {
  struct stat st {};
  // Flags of 0 make fstatat follow links, unlike the other lookups by name here.
  if (::fstatat(folder_fd, name, &st, 0) != 0) return FileType::Other;
  return facts_of(st).type;
}

// Names in the folder can be looked up: a folder that may be read but not searched lists names whose
// paths lead nowhere.
bool searchable(int folder_fd) { return ::faccessat(folder_fd, ".", F_OK, AT_EACCESS) == 0; }

}  // namespace

std::optional<std::vector<EntryFacts>> list_entry_facts(const std::filesystem::path& folder) {
  UniqueFd fd = open_listing(folder);
  if (!fd) return std::nullopt;
  std::vector<EntryFacts> out;
  read_entries(fd.get(), [&](const char* name, unsigned char) {
    struct stat st {};
    std::optional<FileFacts> facts;
    // An entry that vanished since it was listed, or cannot be examined, stays in the result with
    // empty facts.
    if (::fstatat(fd.get(), name, &st, AT_SYMLINK_NOFOLLOW) == 0) facts = facts_of(st);
    out.push_back({name, facts});
  });
  return out;
}

std::optional<FolderEntries> list_folder_entries(const std::filesystem::path& folder, bool own_facts) {
  UniqueFd fd = open_listing(folder);
  if (!fd) return std::nullopt;
  FolderEntries out;
  // Set once a type was taken from the listing without a lookup; the check after the loop depends
  // on it.
  bool typed_by_listing = false;
  out.complete = read_entries(fd.get(), [&](const char* name, unsigned char d_type) {
    ListedEntry entry{name, FileType::Other, std::nullopt};
    if (own_facts) {
      struct stat st {};
      if (::fstatat(fd.get(), name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        entry.own = facts_of(st);
        // `own` keeps the link's own facts while `type` tells what it leads to: a link to a folder
        // has own type Symlink and type Directory.
        entry.type = entry.own->type == FileType::Symlink ? followed_type(fd.get(), name) : entry.own->type;
      }
    } else if (d_type == DT_UNKNOWN || d_type == DT_LNK) {
      // Some file systems leave d_type unknown, and for a link it says nothing of the target, so
      // both cost a lookup.
      entry.type = followed_type(fd.get(), name);
    } else {
      entry.type = d_type == DT_REG ? FileType::Regular : d_type == DT_DIR ? FileType::Directory : FileType::Other;
      typed_by_listing = true;
    }
    out.entries.push_back(std::move(entry));
  });
  // Listing needs only read permission, but reaching an entry needs search permission. Lookups
  // would have failed to Other in such a folder, so types taken from the listing are set to match.
  if (typed_by_listing && !searchable(fd.get()))
    for (auto& e : out.entries) e.type = FileType::Other;
  return out;
}

}  // namespace pln

namespace pln {

// Creating an entry in a folder needs both write and search permission. access checks the real
// user's rights, not the effective user's.
bool user_can_write(const std::filesystem::path& folder) { return ::access(folder.c_str(), W_OK | X_OK) == 0; }

}  // namespace pln
