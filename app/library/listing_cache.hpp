// The chapter list every chapter index in the program refers to: analyze_series with volumes,
// cached per series folder for at most 30 s while the folder's stamp is unchanged. Concurrent listings
// of one folder compute it once.
#pragma once
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/managed.hpp"
#include "core/stamped_cache.hpp"
#include "library/chapter_source.hpp"
#include "library/folder_stamp.hpp"

namespace pln {

// Shared and immutable: a holder keeps it valid after the cache dropped it.
using ChapterList = std::shared_ptr<const std::vector<ChapterSource>>;

class ListingCache {
 public:
  static constexpr std::size_t kCapacity = 32;
  static constexpr std::chrono::seconds kMaxAge{29};  // whole seconds of age still served
  using Analyzer = std::function<std::vector<ChapterSource>(const std::filesystem::path&)>;

  // By default a listing is analyze_series with volumes.
  explicit ListingCache(const Clock& clock = system_clock(), Analyzer analyze = {});

  // Never fails; an empty list means no chapters (also for a file or a missing path).
  ChapterList list(const std::filesystem::path& series);

  std::size_t size() { return cache_.size(); }
  bool holds(const std::filesystem::path& series) { return cache_.holds(series); }
  // Listings of this path that hold its in-flight lock, computing or waiting (0 when none).
  long in_flight(const std::filesystem::path& series);

 private:
  Analyzer analyze_;
  StampedCache<FolderStamp, ChapterList> cache_;
  Managed<std::map<std::string, std::shared_ptr<std::mutex>>> in_flight_;  // keyed by path text
};

// The process-wide cache and its listing.
ListingCache& listing_cache();
ChapterList list_chapters(const std::filesystem::path& series);

}  // namespace pln
