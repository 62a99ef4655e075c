#include "platform/file_facts.hpp"

#include <sys/stat.h>

namespace pln {

std::optional<FileFacts> file_facts(const std::filesystem::path& path, bool follow_links) {
  struct stat st {};
  int rc = follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) return std::nullopt;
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

}  // namespace pln
