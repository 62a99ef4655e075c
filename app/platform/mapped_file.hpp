// A whole file mapped read-only: the bytes stay those of the file that was opened, even when the path is
// later replaced by a rename. Another program can still cut the file short in place, and reading a mapped
// page past its new end ends the process, so users ask `intact` before reading.
#pragma once
#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "platform/unique_fd.hpp"

namespace pln {

class MappedFile {
 public:
  static std::expected<MappedFile, std::string> open(const std::filesystem::path& path, std::uint64_t cap);
  MappedFile() = default;  // maps nothing
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  std::span<const std::byte> bytes() const { return {data_, size_}; }
  // Whether the open file still holds every mapped byte; a sentence when it was cut short.
  std::expected<void, std::string> intact() const;

 private:
  MappedFile(UniqueFd fd, const std::byte* data, std::size_t size) : fd_(std::move(fd)), data_(data), size_(size) {}
  UniqueFd fd_;
  const std::byte* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace pln
