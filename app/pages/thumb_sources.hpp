// What a thumbnail is made from when its key is not cached: a chapter's page of a series folder, or a
// volume file's cover as the catalogue server's readers find it.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "pages/page_access.hpp"

namespace pln {

// What a thumbnail is made from when its key is not cached: a page's bytes and name, or nothing.
struct ThumbSource {
  std::function<std::optional<PageBytes>()> read;
};

// Page p (clamped) of chapter c of a series; nothing when c is past the last chapter. The page sources read
// archives through `archives`, which must outlive them.
ThumbSource chapter_page_source(ArchiveCache& archives, std::filesystem::path series, std::uint64_t chapter,
                                std::uint64_t page);
// The first page of the first chapter.
ThumbSource first_chapter_cover_source(ArchiveCache& archives, std::filesystem::path series);
// The first page of chapter c, or of the last chapter when c is past it.
ThumbSource chapter_cover_source(ArchiveCache& archives, std::filesystem::path series, std::uint64_t chapter);

// The cover readers of the catalogue server, which knows how archives choose their cover.
using CoverReader = std::function<std::optional<PageBytes>(const std::filesystem::path&)>;
// The ZIP-family archive's cover, else the other archive's; either may be absent.
ThumbSource two_archives_source(std::optional<std::filesystem::path> zip_archive,
                                std::optional<std::filesystem::path> other_archive, CoverReader zip_cover,
                                CoverReader archive_cover);
// epub and cbz through the ZIP reader, cbr through the other; any other file has no cover.
ThumbSource volume_file_source(std::filesystem::path volume, CoverReader zip_cover, CoverReader archive_cover);

}  // namespace pln
