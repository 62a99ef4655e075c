// The pages of ZIP-based volumes (CBZ, EPUB) as the catalogue numbers them: every image entry, in natural
// order. Lists are kept per file, a bounded number of them, and used again while the file's stamp stays
// the same; a stored page is then read straight from the file at its kept offset.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "archive/archive.hpp"
#include "platform/file_stamp.hpp"

namespace pln {

using PageList = std::shared_ptr<const std::vector<ZipPageEntry>>;

// Image entries of the archive in central-directory order; empty when it is not a readable ZIP.
std::vector<ZipPageEntry> zip_image_names(const std::filesystem::path& archive);

// zip_image_names sorted stably with natural_cmp, from the cache when the file is unchanged.
PageList volume_pages(const std::filesystem::path& volume);
// The same with the file's stamp already read (none: unreadable).
PageList volume_pages(const std::filesystem::path& volume, const std::optional<FileStamp>& stamp);
// The list of the file open as `fd`, read from that same file when not kept: its stored spans are that
// file's, whatever the path names meanwhile.
PageList volume_pages(const std::filesystem::path& volume, int fd);
// The kept list of the file while it has this stamp; none when it would have to be read.
PageList kept_volume_pages(std::string_view volume, const FileStamp& stamp);

// Which stored pages of one kept list were read whole and matched their CRC-32 in the file of that stamp:
// those can be sent straight from the file.
class CheckedPages {
 public:
  explicit CheckedPages(std::size_t n) : flags_(std::make_unique<std::atomic<bool>[]>(n)), n_(n) {}
  bool checked(std::size_t i) const { return i < n_ && flags_[i].load(std::memory_order_relaxed); }
  void mark(std::size_t i) {
    if (i < n_) flags_[i].store(true, std::memory_order_relaxed);
  }

 private:
  std::unique_ptr<std::atomic<bool>[]> flags_;
  std::size_t n_;
};
// The checks of the list kept for the file under this stamp; none when no list is kept for it.
std::shared_ptr<CheckedPages> checked_pages(std::string_view volume, const FileStamp& stamp);

// How many files' lists are kept at most.
inline constexpr std::size_t kKeptVolumeLists = 1024;

inline std::size_t volume_page_count(const std::filesystem::path& volume) { return volume_pages(volume)->size(); }

}  // namespace pln
