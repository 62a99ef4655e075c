#include "platform/file_stamp.hpp"

namespace pln {

namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;

}  // namespace

std::int64_t FileStamp::mtime_seconds() const {
  const std::int64_t s = mtime_ns / kNsPerSecond;
  return mtime_ns % kNsPerSecond < 0 ? s - 1 : s;
}

FileStamp file_stamp(const FileFacts& f) {
  auto ns = [](std::int64_t sec, std::uint32_t nsec) { return sec * kNsPerSecond + nsec; };
  return {f.size, ns(f.mtime_sec, f.mtime_nsec), ns(f.ctime_sec, f.ctime_nsec), f.device, f.inode};
}

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
  auto facts = file_facts(path, true);
  if (!facts) return std::nullopt;
  return file_stamp(*facts);
}

std::optional<FileStamp> file_stamp(int fd) {
  auto facts = file_facts_of(fd);
  if (!facts) return std::nullopt;
  return file_stamp(*facts);
}

}  // namespace pln
