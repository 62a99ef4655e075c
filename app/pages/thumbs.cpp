/*
 * Turns comic pages into small JPEG files and keeps them in a folder under names hashed from a
 * key. A request tries the folder first, waits for one of a limited number of making slots, tries
 * the folder again, and then reads the page through its source, shrinks it and stores the result.
 * The series keys contain the folder's stamp, so a changed folder leads to a new file name instead
 * of an overwrite. Pruning runs on detached threads started by init and by a change of limit, and
 * the cache's destructor waits for them. Until init has set the folder, thumbnails are made but
 * not stored.
 */
#include "pages/thumbs.hpp"

#include <cmath>
#include <fmt/format.h>
#include <fstream>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>
#include <thread>

#include "archive/sha256.hpp"
#include "core/foreground.hpp"
#include "core/log.hpp"
#include "image/resample.hpp"
#include "library/folder_list.hpp"
#include "library/folder_stamp.hpp"
#include "library/listing_cache.hpp"
#include "library/names.hpp"
#include "library/series_summary.hpp"
#include "library/walks.hpp"
#include "pages/page_edit_epoch.hpp"
#include "pages/reader_url.hpp"
#include "platform/atomic_file.hpp"
#include "platform/file_facts.hpp"
#include "platform/read_file.hpp"
#include "platform/system.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

constexpr int kThumbQuality = 80;
constexpr std::uint64_t kMaxThumbFile = 64ull << 20;

// A cached thumbnail. An empty file is no JPEG (a crash right after the rename can leave one): a miss.
std::optional<std::string> read_cached(const fs::path& file) {
  auto bytes = read_regular_file(file, kMaxThumbFile);
  if (!bytes || bytes->empty()) return std::nullopt;
  return bytes;
}

std::optional<PageBytes> page_of(const ChapterSource& chapter, std::uint64_t page) {
  auto found = chapter_page(chapter, page);
  if (!found) return std::nullopt;
  return std::move(found->page);
}

std::optional<PageBytes> first_found(std::initializer_list<std::pair<const std::optional<fs::path>*, const CoverReader*>> tries) {
  // Pointers are passed because an initializer list holds const copies, which would copy the paths
  // and readers. They need to stay valid just for this call. A pair with no path or no reader is
  // passed over, and a reader that finds nothing lets the next pair try.
  for (auto [path, reader] : tries)
    if (*path && *reader)
      if (auto page = (*reader)(**path)) return page;
  return std::nullopt;
}

// The temporary files of writes that a kill cut short. A write takes milliseconds, so one last touched
// a minute before this process started belongs to no writer of any process.
void remove_leftover_temps(const fs::path& folder, fs::file_time_type before) {
  std::error_code ec;
  // The error_code forms keep a missing or unreadable folder from throwing: the loop simply ends.
  for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The first shape is the atomic writer's, such as .ab12.jpg.pagelin-Q1w2E3.tmp, the second is
    // ab12.jpg.tmp. A finished ab12.jpg matches neither.
    const bool temp = (name.starts_with('.') && name.ends_with(".tmp")) || name.ends_with(".jpg.tmp");
    if (!temp) continue;
    // A separate error code, because a file that disappears during the pass should skip this entry
    // and not end the loop, which tests ec.
    std::error_code e2;
    auto written = it->last_write_time(e2);
    if (!e2 && written < before && it->is_regular_file(e2)) fs::remove(it->path(), e2);
  }
}

}  // namespace

// ---- Sources ----

ThumbSource chapter_page_source(fs::path series, std::uint64_t chapter, std::uint64_t page) {
  // The lambda owns its arguments and lists the chapters when it is run, so a thumbnail found in
  // the cache costs no listing.
  return {[series = std::move(series), chapter, page]() -> std::optional<PageBytes> {
    ChapterList list = list_chapters(series);
    // A chapter past the end gives no page here, while chapter_cover_source falls back to the last
    // one.
    if (chapter >= list->size()) return std::nullopt;
    return page_of((*list)[chapter], page);
  }};
}

ThumbSource first_chapter_cover_source(fs::path series) { return chapter_cover_source(std::move(series), 0); }

ThumbSource chapter_cover_source(fs::path series, std::uint64_t chapter) {
  return {[series = std::move(series), chapter]() -> std::optional<PageBytes> {
    ChapterList list = list_chapters(series);
    // Tested before the line below, where size() - 1 would wrap round to a huge index for an empty
    // list. With 5 chapters, a request for chapter 9 becomes min(9, 4) = 4.
    if (list->empty()) return std::nullopt;
    return page_of((*list)[std::min<std::uint64_t>(chapter, list->size() - 1)], 0);
  }};
}

ThumbSource two_archives_source(std::optional<fs::path> zip_archive, std::optional<fs::path> other_archive,
                                CoverReader zip_cover, CoverReader archive_cover) {
  // The closure holds copies of the paths and readers, and the pointers given to first_found point
  // at those copies. The zip archive is tried before the other one.
  return {[=]() { return first_found({{&zip_archive, &zip_cover}, {&other_archive, &archive_cover}}); }};
}

ThumbSource volume_file_source(fs::path volume, CoverReader zip_cover, CoverReader archive_cover) {
  return {[=]() -> std::optional<PageBytes> {
    const std::string ext = lowercase_extension(volume);
    // An extension outside these three selects an empty reader, which the next line turns into no
    // page. The reference keeps the chosen temporary alive until the lambda returns.
    const CoverReader& reader = ext == "epub" || ext == "cbz" ? zip_cover : ext == "cbr" ? archive_cover : CoverReader();
    if (!reader) return std::nullopt;
    return reader(volume);
  }};
}

// ---- Making one thumbnail ----

ImageSize fit_in_box(ImageSize image, std::uint32_t box_width, std::uint32_t box_height) {
  // A zero side would divide by zero below, so such an image gets the smallest size there is.
  if (image.width == 0 || image.height == 0) return {1, 1};
  // The smaller ratio makes both sides fit and keeps the proportions: 2000x1000 in a 360x540 box
  // gives min(0.18, 0.54) = 0.18, so 360x180. The ratio may exceed 1, so a 100x100 image grows to
  // 360x360.
  const double ratio = std::min(double(box_width) / image.width, double(box_height) / image.height);
  auto side = [&](std::uint32_t n) {
    // A thin strip would otherwise lose a side: 10000x3 in a 360 wide box has ratio 0.036, and 3 *
    // 0.036 rounds to 0, which is raised to 1. The upper bound keeps the conversion to 32 bits
    // defined.
    return std::uint32_t(std::clamp(std::round(n * ratio), 1.0, double(UINT32_MAX)));
  };
  return {side(image.width), side(image.height)};
}

Result<std::string> render_thumbnail(std::string_view page, std::uint32_t box_width, std::uint32_t box_height) {
  auto format = sniff_image_format(page);
  if (!format) return fail("The page is not an image of a known format.");
  // The size comes from the header before decoding, because the decoder is told how small a result
  // will do.
  auto size = image_size(page, *format);
  if (!size) return fail("The page's image header cannot be read.");
  const ImageSize target = fit_in_box(*size, box_width, box_height);
  // A reduced JPEG decode stays at least twice the thumbnail, so the box sampler still makes the final size.
  const ImageSize at_least{std::min(size->width, target.width * 2), std::min(size->height, target.height * 2)};
  auto image = TRY(decode_image(page, {.at_least = at_least}));
  return encode_jpeg(resize(image, target.width, target.height, Filter::Box), kThumbQuality);
}

// ---- The cache ----

void to_json(Json& j, const ThumbCacheStats& s) { j = Json{{"limit_mb", s.limit_mb}, {"used_mb", s.used_mb}}; }

// With zero makers take_slot would wait for ever, so one is the least.
ThumbCache::ThumbCache(unsigned makers) : makers_(std::max(makers, 1u)) {}

// The prune threads are detached but use this object's mutex and counter, so destruction waits for
// their count to reach zero.
ThumbCache::~ThumbCache() { wait_for_prunes(); }

void ThumbCache::init(const fs::path& cache_folder) {
  fs::path folder;
  {
    std::lock_guard l(folder_mutex_);
    // The first call decides the folder. A later one changes nothing and starts no prune.
    if (folder_) return;
    folder_ = cache_folder / "thumbs";
    folder = *folder_;
  }
  start_prune(folder, limit());
}

std::optional<fs::path> ThumbCache::folder() const {
  std::lock_guard l(folder_mutex_);
  return folder_;
}

std::optional<fs::path> ThumbCache::file_for(std::string_view key) const {
  auto dir = folder();
  if (!dir) return std::nullopt;
  // Hashing gives a flat file name whatever the key holds; series keys contain paths with slashes.
  return *dir / (sha256_hex(key) + ".jpg");
}

void ThumbCache::take_slot() {
  std::unique_lock l(slots_mutex_);
  slot_freed_.wait(l, [&] { return busy_ < makers_; });
  ++busy_;
  peak_ = std::max(peak_, busy_);
}

void ThumbCache::give_slot() {
  {
    std::lock_guard l(slots_mutex_);
    // The count is unsigned: going below zero would wrap to a huge number and keep new makers out.
    if (busy_ > 0) --busy_;
  }
  // One freed slot admits one maker, so one waiter is woken, after the lock is released so that it
  // can take the mutex at once.
  slot_freed_.notify_one();
}

unsigned ThumbCache::peak_makers() const {
  std::lock_guard l(slots_mutex_);
  return peak_;
}

std::optional<ThumbImage> ThumbCache::make(std::string_view key, std::uint32_t box_width, std::uint32_t box_height,
                                           const ThumbSource& source) {
  const auto file = file_for(key);
  if (file)
    if (auto bytes = read_cached(*file)) {
      // A hit sets the modification time to now, so that time tells of the last use and not of the
      // making.
      touch_thumb(*file);
      return ThumbImage{"image/jpeg", std::move(*bytes)};
    }

  // Taken after the first look, so hits do not queue behind slow decoding.
  take_slot();
  // Gives the slot back on every way out below, exceptions included. A slot lost on one path would
  // shrink the number of makers for good.
  struct Slot {
    ThumbCache* cache;
    ~Slot() { cache->give_slot(); }
  } slot{this};
  // Another maker of the same key may have finished while this one waited.
  if (file)
    if (auto bytes = read_cached(*file)) return ThumbImage{"image/jpeg", std::move(*bytes)};

  auto page = source.read ? source.read() : std::nullopt;
  if (!page) return std::nullopt;
  auto jpeg = render_thumbnail(page->bytes, box_width, box_height);
  // A page that cannot be rendered is returned as it is, under its own type. It is not stored, so
  // the next request for the key tries again.
  if (!jpeg) return ThumbImage{image_mime(page->name), std::move(page->bytes)};
  // Stored before the bytes are moved into the result. A failed store is logged and the caller
  // still gets the image.
  if (file) store(*file, *jpeg);
  return ThumbImage{"image/jpeg", std::move(*jpeg)};
}

// The window and the command-line tool share the folder: each write goes to a temporary file of its
// own, renamed over the cache name, so that name always holds a whole thumbnail.
void ThumbCache::store(const fs::path& file, const std::string& jpeg) {
  std::error_code ec;
  // The error is ignored here because a folder that could not be made shows up as a failed write
  // on the next line.
  fs::create_directories(file.parent_path(), ec);
  if (auto written = write_file_atomic(file, jpeg); !written)
    logger("app_lib::thumbs")->debug("a thumbnail was not stored: {}", written.error());
}

void ThumbCache::start_prune(const fs::path& folder, std::uint64_t limit) {
  // Three quarters of the limit, divided first so that a very large limit cannot overflow: 1000
  // MiB gives 750 MiB.
  const std::uint64_t target = (limit / 4) * 3;
  {
    std::lock_guard l(prune_mutex_);
    // Counted before the thread exists, so that wait_for_prunes called right afterwards already
    // sees it.
    ++prunes_;
  }
  auto done = [this] {
    {
      std::lock_guard l(prune_mutex_);
      --prunes_;
    }
    prune_done_.notify_all();
  };
  try {
    std::thread([folder, limit, target, done, leftovers_before = leftovers_before_] {
      // An exception leaving a detached thread would end the program, and done() below would not
      // run.
      try {
        remove_leftover_temps(folder, leftovers_before);
        walk_dir_files(folder, limit, target);
      } catch (const std::exception& e) {
        logger("app_lib::thumbs")->warn("the thumbnail prune pass failed: {}", e.what());
      }
      done();
    }).detach();
  } catch (const std::system_error&) {
    // No thread will lower the count, so it is lowered here. Otherwise wait_for_prunes would not
    // return.
    done();
  }
}

void ThumbCache::wait_for_prunes() {
  std::unique_lock l(prune_mutex_);
  prune_done_.wait(l, [&] { return prunes_ == 0; });
}

void ThumbCache::apply_limit(std::uint64_t bytes) {
  // A limit below the floor is raised to it. Relaxed order is enough because the number guards no
  // other data.
  const std::uint64_t limit = std::max(bytes, kThumbLimitFloor);
  limit_.store(limit, std::memory_order_relaxed);
  // Before init there is no folder to prune. The stored limit is then picked up by the prune that
  // init starts.
  if (auto dir = folder()) start_prune(*dir, limit);
}

std::uint64_t ThumbCache::used_bytes() const {
  auto dir = folder();
  if (!dir) return 0;
  // Lists the folder on each call instead of keeping a running total, since another process may
  // add files to it. A folder that cannot be listed counts as empty.
  auto entries = list_folder(*dir);
  if (!entries) return 0;
  std::uint64_t total = 0;
  for (const auto& entry : *entries) {
    auto facts = file_facts(entry, false);
    if (facts && facts->type != FileType::Directory && facts->type != FileType::Symlink) total += facts->size;
  }
  return total;
}

// Whole mebibytes, rounded down: 1,572,864 bytes are shown as 1, and anything under 1,048,576 as
// 0.
ThumbCacheStats ThumbCache::stats() const { return {limit() / 1048576, used_bytes() / 1048576}; }

// ---- The process-wide cache ----

ThumbCache& thumb_cache() {
  static ThumbCache cache;
  return cache;
}

void init_thumb_cache(const fs::path& cache_folder) { thumb_cache().init(cache_folder); }
std::optional<fs::path> thumb_cache_file(std::string_view key) { return thumb_cache().file_for(key); }
std::optional<ThumbImage> make_thumbnail(std::string_view key, std::uint32_t box_width, std::uint32_t box_height,
                                         const ThumbSource& source) {
  return thumb_cache().make(key, box_width, box_height, source);
}
void apply_thumb_cache_limit(std::uint64_t bytes) { thumb_cache().apply_limit(bytes); }
std::uint64_t thumb_cache_used_bytes() { return thumb_cache().used_bytes(); }

void touch_thumb(const fs::path& file) {
  std::error_code ec;
  // The error is dropped: the file may have been removed since it was read, and the bytes are
  // already in hand.
  fs::last_write_time(file, fs::file_time_type::clock::now(), ec);
}

std::string series_thumb_key(std::string_view series_path, std::uint64_t chapter) {
  const FolderStamp stamp = folder_stamp(fs::path(series_path));
  // A change in the folder's time or entry count changes the key, and raising kThumbVersion
  // changes the keys of all series at once.
  return fmt::format("chapter|v{}|{}|{}|{}|{}", kThumbVersion, series_path, chapter, stamp.mtime, stamp.entries);
}

void series_thumbnail(const std::string& series_path) {
  if (!names_folder(series_path)) return;
  // The box size is not part of the key, so a change to 360x540 needs a new kThumbVersion, or
  // files of the old size keep being served. The image is discarded, as the stored file is what
  // counts.
  make_thumbnail(series_thumb_key(series_path, 0), 360, 540, first_chapter_cover_source(series_path));
}

std::optional<ThumbImage> ensure_series_cover(const std::string& series_path, std::uint64_t chapter,
                                              std::uint64_t page, std::uint32_t width, std::uint32_t height) {
  if (!names_folder(series_path)) return std::nullopt;
  const FolderStamp stamp = folder_stamp(fs::path(series_path));
  // The edit epoch is in the key so that a new epoch gives a new thumbnail even when the folder's
  // stamp stays the same.
  const std::string key = fmt::format("remote|{}|{}|{}|{}|{}|{}|{}", width, series_path, chapter, page, stamp.mtime,
                                      stamp.entries, page_edit_epoch());
  return make_thumbnail(key, width, height, chapter_page_source(series_path, chapter, page));
}

void prime_series_covers(const std::vector<std::string>& paths) {
  const unsigned threads = std::min(cpu_count(), 4u);
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    // fetch_add hands each index to one thread. With 3 paths, a thread that draws 3 or more stops.
    for (std::size_t i; (i = next.fetch_add(1)) < paths.size();) {
      // Caught inside the loop, so one bad cover does not cost the thread the rest of its list.
      try {
        yield_to_foreground();
        series_thumbnail(paths[i]);
      } catch (const std::exception& e) {
        logger("app_lib::thumbs")->warn("a cover could not be primed: {}", e.what());
      }
    }
  };
  // Declared after next and work, which the threads use by reference: the pool is destroyed first,
  // and destroying a jthread joins it.
  std::vector<std::jthread> pool;
  try {
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
  } catch (const std::system_error&) {
    // The threads that started finish the list between them.
  }
}

}  // namespace pln
