// Page access: which entries of a chapter are its pages, in reading order, and the stored bytes of one
// page. A chapter is an image folder, a comic archive, or the entries under a prefix of a volume archive.
// Nothing here reports an error text: an unreadable page is absent and an unreadable chapter has no pages.
// Archives other than ZIP are read through the App's archive cache (archive_cache).
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "archive/archive_cache.hpp"
#include "library/chapter_source.hpp"

namespace pln {

struct PageFile {
  std::filesystem::path path;
  friend bool operator==(const PageFile&, const PageFile&) = default;
};
struct PageZipEntry {
  std::uint64_t index = 0;  // position in the central directory
  std::string name;         // full entry name, folders included
  friend bool operator==(const PageZipEntry&, const PageZipEntry&) = default;
};
struct PageArchiveEntry {
  std::string name;  // entry name as the multi-format reader reports it
  friend bool operator==(const PageArchiveEntry&, const PageArchiveEntry&) = default;
};
using PageEntry = std::variant<PageFile, PageZipEntry, PageArchiveEntry>;

struct PageBytes {
  std::string name;   // file-name part of the entry, or "page"
  std::string bytes;  // the encoded image exactly as stored
};

struct ChapterPage {
  PageBytes page;
  std::uint64_t total = 0;
};

// Whether an entry of a volume archive belongs to the chapter with this prefix.
bool entry_in_chapter(std::string_view name, const std::optional<std::string>& prefix, bool takes_loose,
                      bool flat_prefix);

std::vector<PageEntry> list_page_entries(ArchiveCache& archives, const ChapterSource& source);
std::optional<PageBytes> read_page(ArchiveCache& archives, const ChapterSource& source, const PageEntry& entry);
std::uint64_t chapter_page_count(ArchiveCache& archives, const ChapterSource& source);
// The page at `page_index`, or the last page when the index is past the end.
std::optional<ChapterPage> chapter_page(ArchiveCache& archives, const ChapterSource& source, std::uint64_t page_index);
// Every readable page of a chapter that is a folder (or loose pages), in reading order.
std::vector<PageBytes> folder_chapter_pages(const ChapterSource& source);

}  // namespace pln
