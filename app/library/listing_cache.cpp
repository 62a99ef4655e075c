/*
 * Serves chapter lists from a stamped cache and computes missing ones under one mutex per path.
 * After a first miss, a caller takes that mutex from the in-flight table and asks the cache again.
 * Only if it still misses does it analyse, store and drop the table entry.
 */
#include "library/listing_cache.hpp"

#include "library/chapters.hpp"

namespace pln {

namespace fs = std::filesystem;

ListingCache::ListingCache(const Clock& clock, Analyzer analyze)
    : analyze_(analyze ? std::move(analyze) : Analyzer([](const fs::path& p) { return analyze_series(p, true); })),
      cache_("Listing cache", kCapacity, clock),
      in_flight_("Listing in-flight table") {}

ChapterList ListingCache::list(const fs::path& series) {
  // Taken before the folder is read, so a change during the analysis cannot pass off the older
  // list as current.
  FolderStamp stamp = folder_stamp(series);
  if (auto hit = cache_.find(series, stamp, kMaxAge)) return *hit;

  const std::string key = series.native();
  std::shared_ptr<std::mutex> path_lock;
  if (auto table = in_flight_.lock()) {
    auto& slot = (**table)[key];
    if (!slot) slot = std::make_shared<std::mutex>();
    path_lock = slot;
  } else {
    path_lock = std::make_shared<std::mutex>();  // a poisoned table: compute alone
  }
  std::lock_guard computing(*path_lock);
  if (auto hit = cache_.find(series, stamp, kMaxAge)) return *hit;

  ChapterList chapters = std::make_shared<const std::vector<ChapterSource>>(analyze_(series));
  cache_.store(series, stamp, chapters);
  if (auto table = in_flight_.lock()) {
    auto it = (*table)->find(key);
    // A later caller may have put a new mutex in this slot; only our own is erased.
    if (it != (*table)->end() && it->second == path_lock) (*table)->erase(it);
  }
  return chapters;
}

long ListingCache::in_flight(const fs::path& series) {
  auto table = in_flight_.lock();
  if (!table) return 0;
  auto it = (*table)->find(series.native());
  // The table's own reference is not a listing, hence the minus one.
  return it == (*table)->end() ? 0 : it->second.use_count() - 1;
}

ListingCache& listing_cache() {
  static ListingCache cache;
  return cache;
}

ChapterList list_chapters(const fs::path& series) { return listing_cache().list(series); }

}  // namespace pln
