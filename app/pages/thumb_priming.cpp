#include "pages/thumb_priming.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "core/foreground.hpp"
#include "core/log.hpp"
#include "core/parallel.hpp"
#include "library/folder_stamp.hpp"
#include "library/listing_cache.hpp"
#include "pages/page_access.hpp"
#include "pages/reader_url.hpp"
#include "platform/file_facts.hpp"
#include "platform/file_stamp.hpp"
#include "platform/system.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

// What a cover of the chapter is made from, as far as a cheap look tells: the series folder's entries and
// the chapter's own file or folder to the nanosecond, its change time and identity, so an edit or undo
// within the second of the last change still reads as a change.
std::string cover_stamp(std::string_view series_path, std::uint64_t chapter) {
  const FolderStamp folder = folder_stamp(fs::path(series_path));
  ChapterList chapters = list_chapters(fs::path(series_path));
  FileStamp own;
  if (!chapters->empty())
    own = file_stamp((*chapters)[std::min<std::uint64_t>(chapter, chapters->size() - 1)].path).value_or(FileStamp{});
  return fmt::format("{}|{}|{}.{}.{}.{}.{}", folder.mtime, folder.entries, own.mtime_ns, own.ctime_ns, own.inode,
                     own.device, own.size);
}

}  // namespace

std::string series_thumb_key(std::string_view series_path, std::uint64_t chapter, std::uint64_t epoch) {
  return fmt::format("chapter|v{}|{}|{}|{}|e{}", kThumbVersion, series_path, chapter, cover_stamp(series_path, chapter),
                     epoch);
}

void series_thumbnail(ThumbCache& thumbs, ArchiveCache& archives, std::uint64_t epoch, const std::string& series_path) {
  if (!names_folder(series_path)) return;
  thumbs.make(series_thumb_key(series_path, 0, epoch), 360, 540, first_chapter_cover_source(archives, series_path));
}

std::optional<ThumbImage> ensure_series_cover(ThumbCache& thumbs, ArchiveCache& archives, std::uint64_t epoch,
                                              const std::string& series_path, std::uint64_t chapter, std::uint64_t page,
                                              std::uint32_t width, std::uint32_t height) {
  if (!names_folder(series_path)) return std::nullopt;
  // Keyed by the page shown: a page past the end shows the last one, and must not be kept again under
  // every number asked for.
  ChapterList chapters = list_chapters(fs::path(series_path));
  if (chapter >= chapters->size()) return std::nullopt;
  const std::uint64_t pages = chapter_page_count(archives, (*chapters)[chapter]);
  if (pages == 0) return std::nullopt;
  page = std::min(page, pages - 1);
  const FolderStamp stamp = folder_stamp(fs::path(series_path));
  const std::string key =
      fmt::format("remote|{}|{}|{}|{}|{}|{}|{}", width, series_path, chapter, page, stamp.mtime, stamp.entries, epoch);
  return thumbs.make(key, width, height, chapter_page_source(archives, series_path, chapter, page));
}

void prime_series_covers(ThumbCache& thumbs, ArchiveCache& archives, std::uint64_t epoch,
                         const std::vector<std::string>& paths, const ForegroundGate* foreground) {
  try {
    for_each_parallel(paths.size(), std::min(cpu_count(), 4u), [&](std::size_t i) {
      try {
        keep_thumbnail_buffers();  // the pool's threads end with the priming
        if (yield_to_foreground(foreground)) series_thumbnail(thumbs, archives, epoch, paths[i]);
      } catch (const std::exception& e) {
        logger("app_lib::thumbs")->warn("a cover could not be primed: {}", e.what());
      }
    });
  } catch (const std::system_error& e) {
    logger("app_lib::thumbs")->warn("covers could not be primed: {}", e.what());
  }
}

}  // namespace pln
