/*
 * Turns the folders below a library root into series summaries, either for chosen paths on a
 * worker pool or for a whole root one folder at a time, and reports progress through an event
 * sink. The pooled scan shares one PathScan among its threads: step runs for each path index, and
 * finish runs once after the pool has ended, to send what is still waiting and collect the
 * results. The stamp listing spreads its work over threads too, but returns change stamps without
 * building summaries. The last two functions search roots for series whose chapters are still
 * loose.
 */
#include "library/scanning.hpp"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>

#include "core/foreground.hpp"
#include "core/log.hpp"
#include "core/parallel.hpp"
#include "library/chapters.hpp"
#include "library/folder_list.hpp"
#include "library/folder_reads.hpp"
#include "library/folder_stamp.hpp"
#include "library/names.hpp"
#include "library/walks.hpp"
#include "platform/file_facts.hpp"
#include "platform/system.hpp"

namespace pln {

namespace fs = std::filesystem;

void to_json(Json& j, const ScanProgress& p) {
  j = Json{{"root", p.root}, {"done", p.done}, {"total", p.total}, {"label", p.label}};
}

void to_json(Json& j, const ScanBatch& b) { j = Json{{"root", b.root}, {"items", b.items}}; }

void to_json(Json& j, const ListingCacheEntry& e) {
  j = Json{{"path", e.path}, {"mtime", e.mtime}, {"entries", e.entries}};
}

namespace {

// A folder's entries with their types (links followed), none for a folder that cannot be listed.
std::vector<ListedEntry> listed_entries(const fs::path& folder) {
  auto listed = list_folder_entries(folder, false);
  return listed ? std::move(listed->entries) : std::vector<ListedEntry>{};
}

void emit_progress(const EventSink& emit, const std::string& root, std::uint64_t done, std::uint64_t total,
                   std::string label) {
  emit(kScanProgressEvent, Json(ScanProgress{root, done, total, std::move(label)}));
}

// The shared part of one path-list scan.
class PathScan {
 public:
  // Most arguments are kept by reference, so they must outlive the scan. The result slots are
  // sized to the paths here, so step can fill them by index in whatever order threads finish.
  PathScan(const std::string& root, const std::vector<std::string>& paths, const EventSink& emit, bool shallow,
           const Clock& clock, const Summarizer& summarize, const StopFlag* stop, const ForegroundGate* foreground)
      : root_(root),
        paths_(paths),
        emit_(emit),
        shallow_(shallow),
        clock_(clock),
        summarize_(summarize),
        stop_(stop),
        foreground_(foreground),
        found_(paths.size()),
        last_flush_(clock.steady()) {}

  // The closing events, then the summaries in path order.
  std::vector<SeriesSummary> finish() {
    // Summaries short of a full batch would never be sent without this last flush. It comes before
    // the closing progress event, so a receiver has all items when the empty label tells it the
    // scan is over.
    std::vector<SeriesSummary> rest;
    {
      std::lock_guard l(batch_mutex_);
      rest.swap(batch_);
    }
    if (!rest.empty()) emit_(kScanBatchEvent, Json(ScanBatch{root_, std::move(rest)}));
    // Done equals total here even when a stop left paths undone: the event marks the end of the
    // scan, not that each path was read.
    emit_progress(emit_, root_, paths_.size(), paths_.size(), "");
    std::vector<SeriesSummary> out;
    std::lock_guard l(found_mutex_);
    // The summaries are moved out, so this works once only. An empty slot is a path that was
    // skipped, failed or turned out to be no series.
    for (auto& s : found_)
      if (s) out.push_back(std::move(*s));
    return out;
  }

  void step(std::size_t i) {
    // A path skipped here sends no progress and is not counted; one already past this test runs to
    // its end.
    if (stop_ && stop_->requested()) return;
    yield_to_foreground(foreground_);
    const std::string& path = paths_[i];
    std::string label = utf8_file_name(fs::path(path)).value_or("");
    std::optional<SeriesSummary> summary;
    try {
      // An error result and an empty summary both end as no summary, without a log line; only an
      // exception is logged.
      if (auto made = summarize_(path, shallow_)) summary = std::move(*made);
    } catch (const std::exception& e) {
      // One folder that breaks the summary must not take the scan down with it.
      logger("app_lib::scan")->warn("a series summary failed: {}", e.what());
    }
    // The count is unique to each path, but the event goes out afterwards without a lock, so 5 may
    // reach the sink before 4. The sink is called from several threads at once and must cope with
    // that.
    std::uint64_t done = finished_.fetch_add(1) + 1;
    emit_progress(emit_, root_, done, paths_.size(), std::move(label));
    if (!summary) return;
    {
      std::lock_guard l(found_mutex_);
      // Copied, not moved, because the same summary goes into the batch below.
      found_[i] = *summary;
    }
    // Filled under the lock and sent after it is released, so a slow sink does not hold up other
    // threads adding to the batch.
    std::vector<SeriesSummary> taken;
    {
      std::lock_guard l(batch_mutex_);
      // Counts the summary about to be added: with 24 waiting, this one makes 25 and the batch
      // goes out.
      bool full = batch_.size() + 1 >= kScanBatchSize;
      batch_.push_back(std::move(*summary));
      auto now = clock_.steady();
      // The interval is tested only when a summary arrives, as there is no timer. With the last
      // flush at 0 ms, one arriving at 100 ms waits and one at 450 ms sends both.
      if (full || now - last_flush_ >= kScanBatchInterval) {
        taken.swap(batch_);
        last_flush_ = now;
      }
    }
    if (!taken.empty()) emit_(kScanBatchEvent, Json(ScanBatch{root_, std::move(taken)}));
  }

  const std::string& root_;
  const std::vector<std::string>& paths_;
  const EventSink& emit_;
  bool shallow_;
  const Clock& clock_;
  const Summarizer& summarize_;
  const StopFlag* stop_;
  const ForegroundGate* foreground_;
  std::atomic<std::uint64_t> finished_{0};
  std::mutex found_mutex_;
  std::vector<std::optional<SeriesSummary>> found_;  // by path index
  std::mutex batch_mutex_;
  std::vector<SeriesSummary> batch_;
  // Guarded by batch_mutex_, like the batch it times.
  std::chrono::steady_clock::time_point last_flush_;
};

}  // namespace

Result<std::vector<SeriesSummary>> scan_series_paths_in_pool(const std::string& root,
                                                             const std::vector<std::string>& paths,
                                                             const EventSink& emit, bool shallow,
                                                             const PathScanOptions& options) {
  const Clock& clock = options.clock ? *options.clock : system_clock();
  // PathScan keeps a reference to this local, so it has to be declared before the scan and live as
  // long.
  const Summarizer summarize = options.summarize ? options.summarize : Summarizer(summarize_series);
  PathScan scan(root, paths, emit, shallow, clock, summarize, options.stop, options.foreground);
  // A request for 0 threads becomes 1. By default 16 processors give 4 threads and 2 give 2.
  const unsigned size = std::max(1u, options.threads.value_or(std::min(cpu_count(), 4u)));
  try {
    for_each_parallel(paths.size(), size, [&](std::size_t i) { scan.step(i); });
  } catch (const std::system_error& e) {
    return fail(e.what());
  }
  return scan.finish();
}

Result<std::vector<SeriesSummary>> scan_library_root(const std::string& root, const EventSink& emit,
                                                     const ForegroundGate* foreground) {
  if (!names_folder(root)) return fail(not_a_folder(root));
  struct Candidate {
    fs::path path;
    std::string name;
  };
  std::vector<Candidate> folders;
  for (const auto& e : listed_entries(root)) {
    fs::path entry = fs::path(root) / e.name;
    auto name = visible_name(entry);
    if (name && e.type == FileType::Directory) folders.push_back({std::move(entry), std::move(*name)});
  }
  // The numbers given to equal identifiers below depend on this order, so sorting keeps them
  // independent of the order the disk lists folders in.
  std::sort(folders.begin(), folders.end(), [](const Candidate& a, const Candidate& b) { return a.path < b.path; });
  const std::uint64_t total = folders.size();
  std::set<std::string> taken;
  std::vector<SeriesSummary> out;
  for (std::uint64_t i = 0; i < total; ++i) {
    const auto& folder = folders[i];
    // Sent before the work, so done counts the folders already passed: three folders give 0, 1 and
    // 2, and the closing event gives 3.
    emit_progress(emit, root, i, total, folder.name);
    yield_to_foreground(foreground);
    FolderReads reads(folder.path);
    auto chapters = analyze_series(reads, folder.path, true, {}).chapters;
    if (chapters.empty()) continue;
    auto summary = assemble_summary(reads, folder.path, folder.name, path_text(folder.path), chapters);
    const std::string slug = summary.id;
    // The suffix is added to the saved slug, never to an earlier attempt. If "a" and "a-2" are
    // taken, another "a" tries "a-2" and settles on "a-3".
    for (std::uint64_t counter = 2; taken.contains(summary.id); ++counter)
      summary.id = slug + "-" + std::to_string(counter);
    taken.insert(summary.id);
    out.push_back(std::move(summary));
  }
  emit_progress(emit, root, total, total, "");
  // Sorted only after identifiers are given out, so title order has no part in their numbering.
  sort_by_lowercase(out, [](const SeriesSummary& s) -> const std::string& { return s.title; });
  return out;
}

Result<std::vector<ListingCacheEntry>> stat_library_folders(const std::string& root,
                                                            const std::optional<std::vector<std::string>>& only,
                                                            const StopFlag* stop) {
  if (!names_folder(root)) return fail(not_a_folder(root));
  // The root's listing tells which of its entries are folders; a name from outside is looked up.
  std::vector<std::pair<fs::path, std::optional<FileType>>> candidates;
  if (!only) {
    for (const auto& e : listed_entries(root)) candidates.emplace_back(fs::path(root) / e.name, e.type);
  } else {
    for (const auto& name : *only)
      if (is_plain_name(name) && name.find('\0') == std::string::npos)
        candidates.emplace_back(fs::path(root) / name, std::nullopt);
  }
  // Each stamp is a listing and a stat of every entry, mostly waiting on the disk: a few threads wait
  // together. A stop keeps the stamps of the candidates before the first one left undone, in order.
  struct Stamped {
    bool done = false;
    std::optional<ListingCacheEntry> entry;
  };
  // Each thread writes only the slot of its own index, so no lock is needed.
  std::vector<Stamped> stamped(candidates.size());
  try {
    for_each_parallel(candidates.size(), std::min(cpu_count(), 4u), [&](std::size_t i) {
      if (stop && stop->requested()) return;
      const auto& [candidate, type] = candidates[i];
      // Set before the checks, so that a plain file or hidden entry counts as looked at and does
      // not cut the result short.
      stamped[i].done = true;
      if (!visible_name(candidate) || !(type ? *type == FileType::Directory : is_folder(candidate))) return;
      auto stamp = folder_stamp(candidate);
      stamped[i].entry = ListingCacheEntry{path_text(candidate), stamp.mtime, stamp.entries};
    });
  } catch (const std::system_error& e) {
    return fail(e.what());
  }
  std::vector<ListingCacheEntry> out;
  for (auto& s : stamped) {
    // If a stop left candidate 2 undone while 0, 1 and 3 were finished, the stamps of 0 and 1 are
    // returned and that of 3 is dropped.
    if (!s.done) break;
    if (s.entry) out.push_back(std::move(*s.entry));
  }
  return out;
}

bool has_loose_chapters(const fs::path& folder) {
  for (const auto& e : listed_entries(folder)) {
    auto name = visible_name(folder / e.name);
    if (!name) continue;
    if (e.type == FileType::Directory) {
      // A subfolder counts as a chapter by its name and type alone; it is not opened.
      if (!is_tool_output_dir(*name)) return true;
      continue;
    }
    if (e.type != FileType::Regular) continue;
    auto ext = listed_extension(*name);
    if (is_image_extension(ext)) return true;
    if (is_chapter_archive_extension(ext) && !parse_volume_number(*name)) return true;
  }
  return false;
}

std::vector<std::string> find_loose_chapter_series(const std::vector<std::string>& roots) {
  std::vector<std::string> out;
  for (const auto& root : roots) {
    if (root.empty() || root.find('\0') != std::string::npos) continue;
    for (const auto& e : listed_entries(root)) {
      fs::path entry = fs::path(root) / e.name;
      auto name = visible_name(entry);
      // These tests need only the root's listing, so they run before has_loose_chapters, which
      // lists the folder itself.
      if (!name || is_tool_output_dir(*name) || e.type != FileType::Directory) continue;
      if (has_loose_chapters(entry)) out.push_back(path_text(entry));
    }
  }
  return out;
}

}  // namespace pln
