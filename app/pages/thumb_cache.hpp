// The thumbnail cache: small JPEGs made from page images and kept one file per key in "<cache>/thumbs",
// named by the SHA-256 of the key. The App holds one (thumb_cache): at most three thumbnails are made at
// once through it; the folder is kept under a size limit by prune passes at start and after every limit
// change, which also remove the temporary files a killed writer left.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"
#include "image/image.hpp"
#include "pages/thumb_sources.hpp"

namespace pln {

class App;

struct ThumbImage {
  std::string content_type;  // "image/jpeg" for every made or cached thumbnail
  std::string bytes;
};

// The size that fits an image into a box keeping its aspect ratio, enlarging small ones; each side
// rounded half away from zero and at least 1.
ImageSize fit_in_box(ImageSize image, std::uint32_t box_width, std::uint32_t box_height);

// The page scaled into the box with the area-averaging sampler, as a JPEG of quality 80; fails when
// the page cannot be decoded or the thumbnail encoded.
Result<std::string> render_thumbnail(std::string_view page, std::uint32_t box_width, std::uint32_t box_height);
// From now on the thumbnails this thread renders reuse the decode and resize buffers of the one before,
// held until the thread ends: for the pool threads that prime covers one after another.
void keep_thumbnail_buffers();

inline constexpr std::uint64_t kThumbLimitDefault = 2048ull << 20;
inline constexpr std::uint64_t kThumbLimitFloor = 100ull << 20;

struct ThumbCacheStats {
  std::uint64_t limit_mb = 0;
  std::uint64_t used_mb = 0;
};
void to_json(Json& j, const ThumbCacheStats& s);

class ThumbCache {
 public:
  explicit ThumbCache(unsigned makers = 3);
  ~ThumbCache();  // waits for its prune passes
  ThumbCache(const ThumbCache&) = delete;
  ThumbCache& operator=(const ThumbCache&) = delete;

  // Sets the folder "<cache folder>/thumbs" once (later calls keep it) and starts a prune pass.
  void init(const std::filesystem::path& cache_folder);
  std::optional<std::filesystem::path> folder() const;
  // "<folder>/<sha-256 of the key>.jpg"; none while the folder is unset.
  std::optional<std::filesystem::path> file_for(std::string_view key) const;

  // The cached thumbnail of the key, or one made from the source and stored. A page that cannot be
  // turned into a thumbnail is answered as it is, with its own type, and not stored. None when the
  // source yields nothing.
  std::optional<ThumbImage> make(std::string_view key, std::uint32_t box_width, std::uint32_t box_height,
                                 const ThumbSource& source);

  // Stores max(bytes, 100 MiB) as the limit and, once the folder is set, starts a prune pass.
  void apply_limit(std::uint64_t bytes);
  std::uint64_t limit() const { return limit_.load(std::memory_order_relaxed); }
  // Bytes of the folder's direct files; 0 while it is unset or cannot be listed.
  std::uint64_t used_bytes() const;
  ThumbCacheStats stats() const;

  // For tests: the most thumbnails ever made at once, and waiting until no prune pass runs.
  unsigned peak_makers() const;
  void wait_for_prunes();

 private:
  void start_prune(const std::filesystem::path& folder, std::uint64_t limit);
  void take_slot();
  void give_slot();
  void store(const std::filesystem::path& file, const std::string& jpeg);

  const unsigned makers_;
  mutable std::mutex folder_mutex_;
  std::optional<std::filesystem::path> folder_;
  std::atomic<std::uint64_t> limit_{kThumbLimitDefault};

  mutable std::mutex slots_mutex_;
  std::condition_variable slot_freed_;
  unsigned busy_ = 0;
  unsigned peak_ = 0;

  // Temporary files last written before this are leftovers of a kill.
  const std::filesystem::file_time_type leftovers_before_ =
      std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1);

  std::mutex prune_mutex_;
  std::condition_variable prune_done_;
  unsigned prunes_ = 0;
};

// The App's cache, made by manage_thumb_cache; its folder is set when the stores open.
ThumbCache& manage_thumb_cache(App& app);
ThumbCache& thumb_cache(App& app);

}  // namespace pln
