// A whole file's bytes in memory of this process's own, read once when opened: they stay those that were
// read whatever happens to the file afterwards. A mapping of the file itself would end the process when
// another program cut the file short in place, so the bytes are copied rather than mapped.
#pragma once
#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace pln {

class MappedFile {
 public:
  // A sentence when the file cannot be read whole (it was cut short while being read, say).
  static std::expected<MappedFile, std::string> open(const std::filesystem::path& path, std::uint64_t cap);
  MappedFile() = default;  // holds nothing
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

}  // namespace pln
