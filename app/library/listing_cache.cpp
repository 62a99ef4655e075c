#include "library/listing_cache.hpp"

#include "library/chapters.hpp"

namespace pln {

namespace fs = std::filesystem;

ListingCache::ListingCache(const Clock& clock, Analyzer analyze)
    : clock_(clock),
      analyze_(analyze ? std::move(analyze) : Analyzer([](const fs::path& p) { return analyze_series(p, true); })),
      entries_("Listing cache"),
      in_flight_("Listing in-flight table") {}

ChapterList ListingCache::cached(const fs::path& series, const FolderStamp& stamp) {
  auto map = entries_.lock();
  if (!map) return nullptr;  // a poisoned cache acts empty
  auto it = (*map)->find(series);
  if (it == (*map)->end() || it->second.stamp != stamp) return nullptr;
  auto age = std::chrono::duration_cast<std::chrono::seconds>(clock_.steady() - it->second.made);
  return age <= kMaxAge ? it->second.chapters : nullptr;
}

void ListingCache::store(const fs::path& series, const FolderStamp& stamp, ChapterList chapters) {
  auto map = entries_.lock();
  if (!map) return;
  auto& m = **map;
  if (m.size() >= kCapacity) {
    // Room goes to the newest: the entry stored longest ago leaves, however recently it was read.
    auto oldest = m.begin();
    for (auto it = m.begin(); it != m.end(); ++it)
      if (it->second.made < oldest->second.made) oldest = it;
    m.erase(oldest);
  }
  m.insert_or_assign(series, Entry{stamp, clock_.steady(), std::move(chapters)});
}

ChapterList ListingCache::list(const fs::path& series) {
  FolderStamp stamp = folder_stamp(series);
  if (auto hit = cached(series, stamp)) return hit;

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
  if (auto hit = cached(series, stamp)) return hit;

  ChapterList chapters = std::make_shared<const std::vector<ChapterSource>>(analyze_(series));
  store(series, stamp, chapters);
  if (auto table = in_flight_.lock()) {
    auto it = (*table)->find(key);
    if (it != (*table)->end() && it->second == path_lock) (*table)->erase(it);
  }
  return chapters;
}

std::size_t ListingCache::size() {
  auto map = entries_.lock();
  return map ? (*map)->size() : 0;
}

bool ListingCache::holds(const fs::path& series) {
  auto map = entries_.lock();
  return map && (*map)->contains(series);
}

long ListingCache::in_flight(const fs::path& series) {
  auto table = in_flight_.lock();
  if (!table) return 0;
  auto it = (*table)->find(series.native());
  return it == (*table)->end() ? 0 : it->second.use_count() - 1;
}

ListingCache& listing_cache() {
  static ListingCache cache;
  return cache;
}

ChapterList list_chapters(const fs::path& series) { return listing_cache().list(series); }

}  // namespace pln
