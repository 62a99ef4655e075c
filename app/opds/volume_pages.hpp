// The pages of ZIP-based volumes (CBZ, EPUB) as the catalogue numbers them: every image entry, in natural
// order. Lists are kept for the whole process per file and used again while its size and modification
// time stay the same, so a streamed page costs one archive open.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "archive/archive.hpp"
#include "platform/read_file.hpp"

namespace pln {

using PageList = std::shared_ptr<const std::vector<ZipPageEntry>>;

// Image entries of the archive in central-directory order; empty when it is not a readable ZIP.
std::vector<ZipPageEntry> zip_image_names(const std::filesystem::path& archive);

// zip_image_names sorted stably with natural_cmp, from the cache when the file is unchanged.
PageList volume_pages(const std::filesystem::path& volume);
// The same with the file's size and modification time already read (none: unreadable).
PageList volume_pages(const std::filesystem::path& volume, const std::optional<FileStamp>& stamp);
inline std::size_t volume_page_count(const std::filesystem::path& volume) { return volume_pages(volume)->size(); }

}  // namespace pln
