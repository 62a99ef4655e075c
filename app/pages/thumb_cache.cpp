#include "pages/thumb_cache.hpp"

#include <spdlog/spdlog.h>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>

#include "core/app.hpp"
#include "core/log.hpp"
#include "core/sha256.hpp"
#include "image/resample.hpp"
#include "library/folder_list.hpp"
#include "library/walks.hpp"
#include "pages/reader_url.hpp"
#include "platform/background.hpp"
#include "platform/file_facts.hpp"
#include "platform/read_file.hpp"
#include "platform/temp_file.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

constexpr int kThumbQuality = 80;
constexpr std::uint64_t kMaxThumbFile = 64ull << 20;

// A cached thumbnail. An empty file is no JPEG (a crash right after the rename can leave one): a miss.
std::optional<std::string> read_cached(const fs::path& file) {
  auto bytes = read_regular_file(file, kMaxThumbFile);
  // Written without a sync: a file a crash left empty or cut short (no JPEG end marker) is made again.
  if (!bytes || !bytes->ends_with("\xFF\xD9")) return std::nullopt;
  return bytes;
}

// The temporary files of writes that a kill cut short. A write takes milliseconds, so one last touched
// a minute before this process started belongs to no writer of any process.
void remove_leftover_temps(const fs::path& folder, fs::file_time_type before) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const bool temp = (name.starts_with('.') && name.ends_with(".tmp")) || name.ends_with(".jpg.tmp");
    if (!temp) continue;
    std::error_code e2;
    auto written = it->last_write_time(e2);
    if (!e2 && written < before && it->is_regular_file(e2)) fs::remove(it->path(), e2);
  }
}

// A hit is kept as recently used: the prune passes remove the oldest written first.
void touch_thumb(const fs::path& file) {
  std::error_code ec;
  fs::last_write_time(file, fs::file_time_type::clock::now(), ec);
}

}  // namespace

// ---- Making one thumbnail ----

namespace {

// The pixels of this thread's last thumbnail, decoded and resized, when the thread keeps them.
struct ThumbBuffers {
  bool keep = false;
  std::vector<std::uint8_t> decoded, resized;
};
thread_local ThumbBuffers t_buffers;

}  // namespace

void keep_thumbnail_buffers() { t_buffers.keep = true; }

ImageSize fit_in_box(ImageSize image, std::uint32_t box_width, std::uint32_t box_height) {
  if (image.width == 0 || image.height == 0) return {1, 1};
  const double ratio = std::min(double(box_width) / image.width, double(box_height) / image.height);
  auto side = [&](std::uint32_t n) {
    return std::uint32_t(std::clamp(std::round(n * ratio), 1.0, double(UINT32_MAX)));
  };
  return {side(image.width), side(image.height)};
}

Result<std::string> render_thumbnail(std::string_view page, std::uint32_t box_width, std::uint32_t box_height) {
  auto format = sniff_image_format(page);
  if (!format) return fail("The page is not an image of a known format.");
  auto size = image_size(page, *format);
  if (!size) return fail("The page's image header cannot be read.");
  const ImageSize target = fit_in_box(*size, box_width, box_height);
  // A reduced JPEG decode stays at least twice the thumbnail, so the box sampler still makes the final size.
  const ImageSize at_least{std::min(size->width, target.width * 2), std::min(size->height, target.height * 2)};
  ThumbBuffers& buffers = t_buffers;
  Image image = TRY(decode_image(page, {.at_least = at_least}, std::move(buffers.decoded)));
  Image thumb = resize(image, target.width, target.height, Filter::Box, std::move(buffers.resized));
  auto jpeg = encode_jpeg(thumb, kThumbQuality);
  if (buffers.keep) {
    buffers.decoded = std::move(image.pixels);
    buffers.resized = std::move(thumb.pixels);
  }
  return jpeg;
}

// ---- The cache ----

void to_json(Json& j, const ThumbCacheStats& s) { j = Json{{"limit_mb", s.limit_mb}, {"used_mb", s.used_mb}}; }

ThumbCache::ThumbCache(unsigned makers) : makers_(std::max(makers, 1u)) {}

ThumbCache::~ThumbCache() { wait_for_prunes(); }

void ThumbCache::init(const fs::path& cache_folder) {
  fs::path folder;
  {
    std::lock_guard l(folder_mutex_);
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
    if (busy_ > 0) --busy_;
  }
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
      touch_thumb(*file);
      return ThumbImage{"image/jpeg", std::move(*bytes)};
    }

  take_slot();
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
  if (!jpeg) return ThumbImage{image_mime(page->name), std::move(page->bytes)};
  if (file) store(*file, *jpeg);
  return ThumbImage{"image/jpeg", std::move(*jpeg)};
}

// The window and the command-line tool share the folder: each write goes to a temporary file of its
// own, renamed over the cache name, so that name always holds a whole thumbnail. The prune passes remove
// what a killed writer left, so the folder needs no ledger.
void ThumbCache::store(const fs::path& file, const std::string& jpeg) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (auto written = write_bytes_beside(TempLedger(), file, jpeg, WriteMode::Cache); !written)
    logger("app_lib::thumbs")->debug("a thumbnail was not stored: {}", written.error());
}

void ThumbCache::start_prune(const fs::path& folder, std::uint64_t limit) {
  const std::uint64_t target = (limit / 4) * 3;
  {
    std::lock_guard l(prune_mutex_);
    ++prunes_;
  }
  auto done = [this] {
    {
      std::lock_guard l(prune_mutex_);
      --prunes_;
    }
    prune_done_.notify_all();
  };
  if (!spawn_background("thumb-prune", [folder, limit, target, done, leftovers_before = leftovers_before_] {
        try {
          remove_leftover_temps(folder, leftovers_before);
          walk_dir_files(folder, limit, target);
        } catch (const std::exception& e) {
          logger("app_lib::thumbs")->warn("the thumbnail prune pass failed: {}", e.what());
        }
        done();
      }))
    done();
}

void ThumbCache::wait_for_prunes() {
  std::unique_lock l(prune_mutex_);
  prune_done_.wait(l, [&] { return prunes_ == 0; });
}

void ThumbCache::apply_limit(std::uint64_t bytes) {
  const std::uint64_t limit = std::max(bytes, kThumbLimitFloor);
  limit_.store(limit, std::memory_order_relaxed);
  if (auto dir = folder()) start_prune(*dir, limit);
}

std::uint64_t ThumbCache::used_bytes() const {
  auto dir = folder();
  if (!dir) return 0;
  auto entries = list_folder(*dir);
  if (!entries) return 0;
  std::uint64_t total = 0;
  for (const auto& entry : *entries) {
    auto facts = file_facts(entry, false);
    if (facts && facts->type != FileType::Directory && facts->type != FileType::Symlink) total += facts->size;
  }
  return total;
}

ThumbCacheStats ThumbCache::stats() const { return {limit() / 1048576, used_bytes() / 1048576}; }

// ---- The App's cache ----

ThumbCache& manage_thumb_cache(App& app) { return app.manage<ThumbCache>("ThumbCache").unlocked(); }
ThumbCache& thumb_cache(App& app) { return app.state<ThumbCache>().unlocked(); }

}  // namespace pln
