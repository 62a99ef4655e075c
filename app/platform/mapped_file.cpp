#include "platform/mapped_file.hpp"

#include <sys/mman.h>

#include <cerrno>
#include <utility>

#include "platform/os_error.hpp"
#include "platform/read_file.hpp"

namespace pln {

std::expected<MappedFile, std::string> MappedFile::open(const std::filesystem::path& path, std::uint64_t cap) {
  errno = 0;
  auto file = ReadableFile::open(path);
  if (!file) {
    if (errno != 0) return std::unexpected(last_os_error_text());
    return std::unexpected("The model file " + path.string() + " is no regular file.");
  }
  if (file->size() > cap) return std::unexpected("The model file " + path.string() + " is too large.");
  if (file->size() == 0) return MappedFile();
  // Populated at once: the load reads every page anyway, and one call costs less than a fault a page.
  void* data = mmap(nullptr, file->size(), PROT_READ, MAP_PRIVATE | MAP_POPULATE, file->descriptor(), 0);
  if (data == MAP_FAILED) return std::unexpected("Could not map the model file " + path.string() + ".");
  const std::size_t size = file->size();
  return MappedFile(std::move(*file).into_descriptor(), static_cast<const std::byte*>(data), size);
}

std::expected<void, std::string> MappedFile::intact() const {
  if (size_ == 0) return {};
  auto now = descriptor_size(fd_.get());
  if (now && *now >= size_) return {};
  return std::unexpected("The model file was cut short while in use; install the language pair again.");
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : fd_(std::move(other.fd_)), data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    if (data_) munmap(const_cast<std::byte*>(data_), size_);
    fd_ = std::move(other.fd_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MappedFile::~MappedFile() {
  if (data_) munmap(const_cast<std::byte*>(data_), size_);
}

}  // namespace pln
