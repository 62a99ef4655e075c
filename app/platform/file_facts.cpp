#include "platform/file_facts.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

namespace pln {

namespace {

FileFacts facts_of(const struct stat& st) {
  FileFacts f;
  if (S_ISREG(st.st_mode))
    f.type = FileType::Regular;
  else if (S_ISDIR(st.st_mode))
    f.type = FileType::Directory;
  else if (S_ISLNK(st.st_mode))
    f.type = FileType::Symlink;
  f.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  f.mtime_sec = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  f.mtime_nsec = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
  f.device = static_cast<std::uint64_t>(st.st_dev);
  f.inode = static_cast<std::uint64_t>(st.st_ino);
  return f;
}

}  // namespace

std::optional<FileFacts> file_facts(const std::filesystem::path& path, bool follow_links) {
  struct stat st {};
  int rc = follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) return std::nullopt;
  return facts_of(st);
}

std::optional<std::vector<EntryFacts>> list_entry_facts(const std::filesystem::path& folder) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return std::nullopt;
  const int fd = ::dirfd(dir.get());
  std::vector<EntryFacts> out;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(dir.get());
    if (!e) break;  // the end, or a failed read that ends the listing
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    std::optional<FileFacts> facts;
    if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) facts = facts_of(st);
    out.push_back({std::move(name), facts});
  }
  return out;
}

}  // namespace pln
