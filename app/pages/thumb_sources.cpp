/*
 * Wraps each way of finding a cover in a closure that reads nothing until ThumbCache::make calls
 * it, after a cache miss and with a maker slot held. Series sources look up the chapter list at
 * that moment, not when they are built; the others go through the readers they were given. An
 * empty optional means no cover, and make then stores nothing.
 */
#include "pages/thumb_sources.hpp"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "library/listing_cache.hpp"
#include "library/names.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

std::optional<PageBytes> page_of(ArchiveCache& archives, const ChapterSource& chapter, std::uint64_t page) {
  auto found = chapter_page(archives, chapter, page);
  if (!found) return std::nullopt;
  return std::move(found->page);
}

std::optional<PageBytes> first_found(
    std::initializer_list<std::pair<const std::optional<fs::path>*, const CoverReader*>> tries) {
  // An absent path or an empty reader skips the pair, since calling an empty std::function throws;
  // a reader that finds nothing lets the next pair try.
  for (auto [path, reader] : tries)
    if (*path && *reader)
      if (auto page = (*reader)(**path)) return page;
  return std::nullopt;
}

}  // namespace

ThumbSource chapter_page_source(ArchiveCache& archives, fs::path series, std::uint64_t chapter, std::uint64_t page) {
  return {[archives = &archives, series = std::move(series), chapter, page]() -> std::optional<PageBytes> {
    ChapterList list = list_chapters(series);
    if (chapter >= list->size()) return std::nullopt;
    return page_of(*archives, (*list)[chapter], page);
  }};
}

ThumbSource first_chapter_cover_source(ArchiveCache& archives, fs::path series) {
  return chapter_cover_source(archives, std::move(series), 0);
}

ThumbSource chapter_cover_source(ArchiveCache& archives, fs::path series, std::uint64_t chapter) {
  return {[archives = &archives, series = std::move(series), chapter]() -> std::optional<PageBytes> {
    ChapterList list = list_chapters(series);
    // Must come before the clamp: with no chapters, size() - 1 would wrap around to a huge index.
    if (list->empty()) return std::nullopt;
    // With 5 chapters, chapter 9 reads index 4, the same clamp cover_stamp applies for the key.
    return page_of(*archives, (*list)[std::min<std::uint64_t>(chapter, list->size() - 1)], 0);
  }};
}

ThumbSource two_archives_source(std::optional<fs::path> zip_archive, std::optional<fs::path> other_archive,
                                CoverReader zip_cover, CoverReader archive_cover) {
  // The closure owns copies of the paths and readers, and the pointers handed to first_found aim
  // at those copies.
  return {[=]() { return first_found({{&zip_archive, &zip_cover}, {&other_archive, &archive_cover}}); }};
}

ThumbSource volume_file_source(fs::path volume, CoverReader zip_cover, CoverReader archive_cover) {
  return {[=]() -> std::optional<PageBytes> {
    const std::string ext = lowercase_extension(volume);
    const CoverReader& reader = ext == "epub" || ext == "cbz" ? zip_cover
                                : ext == "cbr"                ? archive_cover
                                                              : CoverReader();
    if (!reader) return std::nullopt;
    return reader(volume);
  }};
}

}  // namespace pln
