// The reader's commands: the chapter list with page counts, the page actually shown for a wished
// chapter and page, and which pages of a chapter are wider than tall.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "core/commands.hpp"
#include "image/image.hpp"
#include "pages/page_access.hpp"

namespace pln {

struct ChapterInfo {
  std::uint64_t index = 0;
  std::string label;
  std::uint64_t page_count = 0;
  // The chapter's number as the series' chapter numbers give it, so the reader can name it as the series does.
  std::optional<double> number;
};
void to_json(Json& j, const ChapterInfo& c);

struct ReaderPageResult {
  std::uint64_t chapter_index = 0;
  std::string chapter_label;
  std::uint64_t page_index = 0;
  std::uint64_t total_pages = 0;
  std::uint64_t total_chapters = 0;
  std::string src;
};
void to_json(Json& j, const ReaderPageResult& r);

Result<ReaderPageResult> reader_page(ArchiveCache& archives, std::uint64_t epoch, const std::string& path,
                                     std::uint64_t chapter_index, std::uint64_t page_index);
Result<std::vector<ChapterInfo>> reader_chapters(ArchiveCache& archives, const std::string& path);
Result<std::vector<bool>> chapter_page_landscape(ArchiveCache& archives, const std::string& path,
                                                 std::uint64_t chapter_index);

// A page's width and height from its image header: a folder file in the format its extension names,
// an archive entry in the format its bytes announce.
std::optional<ImageSize> page_dimensions(ArchiveCache& archives, const ChapterSource& chapter, const PageEntry& entry);

void register_reader_commands(Registry& registry);

}  // namespace pln
