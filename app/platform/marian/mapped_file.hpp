// A whole file mapped read-only: the bytes stay those of the file that was opened, even when the path is
// later replaced by a rename.
#pragma once
#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace pln::marian {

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

 private:
  MappedFile(const std::byte* data, std::size_t size) : data_(data), size_(size) {}
  const std::byte* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace pln::marian
