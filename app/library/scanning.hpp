// Scanning library roots into series: the change-stamp listing of a root's folders, the parallel scan of
// chosen folders that streams progress and partial results, the sequential whole-root scan, the finder
// of series that still hold loose chapters, and the process-wide stop flag.
#pragma once
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/foreground.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "jobs/stop.hpp"
#include "library/series_summary.hpp"
#include "platform/text_case.hpp"

namespace pln {

struct ScanProgress {
  std::string root;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::string label;  // the folder just finished or about to start; empty when the scan is over
};
void to_json(Json& j, const ScanProgress& p);

struct ScanBatch {
  std::string root;
  std::vector<SeriesSummary> items;
};
void to_json(Json& j, const ScanBatch& b);

struct ListingCacheEntry {
  std::string path;
  std::uint64_t mtime = 0;
  std::uint64_t entries = 0;
  friend bool operator==(const ListingCacheEntry&, const ListingCacheEntry&) = default;
};
void to_json(Json& j, const ListingCacheEntry& e);

inline constexpr std::string_view kScanProgressEvent = "scan:progress";
inline constexpr std::string_view kScanBatchEvent = "scan:batch";
inline constexpr std::size_t kScanBatchSize = 25;
inline constexpr std::chrono::milliseconds kScanBatchInterval{400};

// The session's scan-stop flag: the path-list scans and the stat listing skip what is left while it is set.
using ScanStop = JobStop<struct ScanJob>;

using EventSink = std::function<void(std::string_view name, const Json& payload)>;
using Summarizer = std::function<Result<std::optional<SeriesSummary>>(const std::string& path, bool shallow)>;

struct PathScanOptions {
  const Clock* clock = nullptr;                // times the batches; the system clock when none
  std::optional<unsigned> threads;             // min(available processors, 4) when none
  Summarizer summarize;                        // summarize_series when none
  const StopFlag* stop = nullptr;              // once set, the paths left are skipped
  const ForegroundGate* foreground = nullptr;  // waited at before each path
};

// Summarises the paths on a pool of its own, emitting "scan:progress" for every finished path and
// "scan:batch" with the summaries found (25 at most, or what arrived within 400 ms). Returns the
// summaries in the order of the paths; a path that is no series is left out. Fails only when the pool
// cannot be started.
Result<std::vector<SeriesSummary>> scan_series_paths_in_pool(const std::string& root,
                                                             const std::vector<std::string>& paths,
                                                             const EventSink& emit, bool shallow,
                                                             const PathScanOptions& options = {});

// Every series directly below the root, one after another, with identifiers made unique within the
// scan ("one-piece", "one-piece-2"), sorted by title ignoring letter case. Emits progress only.
Result<std::vector<SeriesSummary>> scan_library_root(const std::string& root, const EventSink& emit,
                                                     const ForegroundGate* foreground = nullptr);

// The change stamp of every visible folder directly below the root, or of the named ones only (names
// that are no plain single component are ignored). Stops early, without failing, once `stop` is set.
Result<std::vector<ListingCacheEntry>> stat_library_folders(const std::string& root,
                                                            const std::optional<std::vector<std::string>>& only,
                                                            const StopFlag* stop = nullptr);

// The series folders of the roots that still hold chapters not organised into volumes.
std::vector<std::string> find_loose_chapter_series(const std::vector<std::string>& roots);
bool has_loose_chapters(const std::filesystem::path& folder);

// Stable sort by the Unicode lower-case form of text(item), compared byte by byte.
template <class T, class Text>
void sort_by_lowercase(std::vector<T>& items, Text text) {
  std::vector<std::pair<std::string, T>> keyed;
  keyed.reserve(items.size());
  for (auto& item : items) keyed.emplace_back(unicode_lowercase(text(item)), std::move(item));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < items.size(); ++i) items[i] = std::move(keyed[i].second);
}

}  // namespace pln
