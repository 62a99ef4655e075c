// Opening files for reading without surprises: only regular files are opened (a FIFO or a device
// named like an archive would block or never end), and whole-file reads stop at a size cap.
#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "platform/unique_fd.hpp"

namespace pln {

class ReadableFile {
 public:
  // The file at `path` (symbolic links followed) when it is a regular file that opens for reading.
  static std::optional<ReadableFile> open(const std::filesystem::path& path);

  int descriptor() const { return fd_.get(); }
  std::uint64_t size() const { return size_; }
  // Where the open file really is, every link resolved; none when that cannot be told.
  std::optional<std::filesystem::path> real_path() const;
  // Reads from the current position to the end; absent on a read error or when more than `cap`
  // bytes arrive.
  std::optional<std::string> read_rest(std::uint64_t cap);
  // Up to the first `n` bytes (fewer in a shorter file), whatever the position; absent on a read error.
  std::optional<std::string> read_head(std::size_t n) const;
  // Hands the descriptor to a stdio stream (closed with fclose); nullptr when that fails, and the
  // descriptor is closed either way.
  std::FILE* into_stream() &&;
  // Hands the descriptor over, positioned where reading left it.
  UniqueFd into_descriptor() && { return std::move(fd_); }

 private:
  ReadableFile(UniqueFd fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}
  UniqueFd fd_;
  std::uint64_t size_ = 0;
};

// Exactly `n` bytes at `offset` of an open file into `out`; false on a read error or a file that ends first.
bool read_exact_at(int fd, std::uint64_t offset, std::size_t n, std::string& out);
// Up to `n` bytes at `offset` into `data`: how many came, or -1 with errno set.
std::int64_t read_some_at(int fd, void* data, std::size_t n, std::uint64_t offset);
// The size of an open file; none when it cannot be told.
std::optional<std::uint64_t> descriptor_size(int fd);
// A stdio read stream over a second descriptor of the same open file (closed with fclose); nullptr on failure.
std::FILE* read_stream_of(int fd);
// A path that opens the very file open as `fd` again (this process's link to its descriptor), whatever
// its name is now: for readers that open by path, so they read what was checked.
std::filesystem::path open_file_path(int fd);

// The whole content of a regular file, or absent when it cannot be read or is larger than `cap`.
std::optional<std::string> read_regular_file(const std::filesystem::path& path, std::uint64_t cap);

}  // namespace pln
