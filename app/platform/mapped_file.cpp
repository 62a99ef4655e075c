/*
 * Copies a file into anonymous memory and owns that memory until it is destroyed or moved from.
 * The size taken at opening is checked against the cap, the loop then fills exactly that many
 * bytes, and the pages turn read-only at the end. Failures come back as sentences.
 */
#include "platform/mapped_file.hpp"

#include <sys/mman.h>

#include <cerrno>
#include <utility>

#include "platform/os_error.hpp"
#include "platform/read_file.hpp"

namespace pln {

std::expected<MappedFile, std::string> MappedFile::open(const std::filesystem::path& path, std::uint64_t cap) {
  // Cleared so that a system error can be told from a refusal that sets none.
  errno = 0;
  auto file = ReadableFile::open(path);
  if (!file) {
    if (errno != 0) return std::unexpected(last_os_error_text());
    return std::unexpected("The model file " + path.string() + " is no regular file.");
  }
  if (file->size() > cap) return std::unexpected("The model file " + path.string() + " is too large.");
  // mmap refuses a length of zero, so an empty file gives an object that holds nothing.
  if (file->size() == 0) return MappedFile();
  const std::size_t size = file->size();
  void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (data == MAP_FAILED)
    return std::unexpected("There is not enough memory to load the model file " + path.string() + ".");
  // Owns the mapping before the first read, so the early returns below unmap it.
  MappedFile out(static_cast<const std::byte*>(data), size);
  for (std::size_t at = 0; at < size;) {
    const std::int64_t n = read_some_at(file->descriptor(), static_cast<std::byte*>(data) + at, size - at, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected("Could not read the model file " + path.string() + ": " + last_os_error_text());
    if (n == 0)
      return std::unexpected("The model file " + path.string() +
                             " was cut short while it was read; install the language pair again.");
    at += std::size_t(n);
  }
  // Read-only from here, as the weights that point into it expect.
  (void)mprotect(data, size, PROT_READ);
  return out;
}

// The source is left empty, so the memory is unmapped only once.
MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    if (data_) munmap(const_cast<std::byte*>(data_), size_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MappedFile::~MappedFile() {
  if (data_) munmap(const_cast<std::byte*>(data_), size_);
}

}  // namespace pln
