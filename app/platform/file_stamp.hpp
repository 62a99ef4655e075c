// What tells one version of a file from the next, for caches of what was read from it: its size, its
// modification and change times and its identity. The change time moves on every write, even one that puts
// the size and modification time back; the identity moves when another file is renamed over the path.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/file_facts.hpp"

namespace pln {

struct FileStamp {
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;  // since 1970
  std::int64_t ctime_ns = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // Whole seconds of the modification time, floored (negative before 1970).
  std::int64_t mtime_seconds() const;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

FileStamp file_stamp(const FileFacts& facts);
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);  // one stat, links followed
std::optional<FileStamp> file_stamp(int fd);

}  // namespace pln
