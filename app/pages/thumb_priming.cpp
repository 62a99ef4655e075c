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
#include "platform/system.hpp"

namespace pln {

namespace fs = std::filesystem;

std::string series_thumb_key(std::string_view series_path, std::uint64_t chapter) {
  const FolderStamp stamp = folder_stamp(fs::path(series_path));
  return fmt::format("chapter|v{}|{}|{}|{}|{}", kThumbVersion, series_path, chapter, stamp.mtime, stamp.entries);
}

void series_thumbnail(ArchiveCache& archives, const std::string& series_path) {
  if (!names_folder(series_path)) return;
  make_thumbnail(series_thumb_key(series_path, 0), 360, 540, first_chapter_cover_source(archives, series_path));
}

std::optional<ThumbImage> ensure_series_cover(ArchiveCache& archives, std::uint64_t epoch,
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
  return make_thumbnail(key, width, height, chapter_page_source(archives, series_path, chapter, page));
}

void prime_series_covers(ArchiveCache& archives, const std::vector<std::string>& paths,
                         const ForegroundGate* foreground) {
  try {
    for_each_parallel(paths.size(), std::min(cpu_count(), 4u), [&](std::size_t i) {
      try {
        keep_thumbnail_buffers();  // the pool's threads end with the priming
        if (yield_to_foreground(foreground)) series_thumbnail(archives, paths[i]);
      } catch (const std::exception& e) {
        logger("app_lib::thumbs")->warn("a cover could not be primed: {}", e.what());
      }
    });
  } catch (const std::system_error& e) {
    logger("app_lib::thumbs")->warn("covers could not be primed: {}", e.what());
  }
}

}  // namespace pln
