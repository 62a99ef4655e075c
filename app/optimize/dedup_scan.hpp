// The duplicate-page scan of one series: byte-identical pages by SHA-256 ("exact") and look-alikes by a
// difference hash within a Hamming distance ("similar"), joined transitively, each group with thumbnails.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "jobs/progress.hpp"
#include "jobs/stop.hpp"
#include "pages/page_access.hpp"

namespace pln {

struct DuplicatePage {
  std::uint64_t chapter_index = 0;
  std::string chapter_label;
  std::string chapter_path;
  std::string entry;  // the archive entry's name, or the loose file's full path
  std::string name;   // last component of `entry`
  std::string thumb;  // WebP data URL; empty when the page did not read or decode
  bool in_archive = false;
  bool deletable = false;
};

struct DuplicateGroup {
  std::uint64_t id = 0;
  std::string kind;  // "exact" or "similar"
  std::uint64_t chapters = 0;
  std::vector<DuplicatePage> pages;
};

struct DuplicateScan {
  std::vector<DuplicateGroup> groups;
  std::uint64_t scanned_pages = 0;
  std::uint64_t chapters = 0;
  bool cancelled = false;
};

void to_json(Json& j, const DuplicatePage& p);
void to_json(Json& j, const DuplicateGroup& g);
void to_json(Json& j, const DuplicateScan& s);

// The stop flag of duplicate scans, set by cancel_dedup.
using DedupStop = JobStop<struct DedupJob>;

struct DedupOptions {
  bool exact = true;
  bool similar = false;
  std::uint64_t threshold = 5;  // differing bits allowed between look-alikes
  unsigned threads = 1;         // workers of the scan's own pool
};

using PageReader = std::function<std::optional<std::string>(const ChapterSource&, const PageEntry&)>;

struct DedupRun {
  const StopFlag* stop = nullptr;
  ProgressSink progress;  // called from the workers, without a lock
  PageReader read;        // read_page's bytes unless a test counts reads
};

// The workers for a requested thread count: the request when it is above 0 and below the processors
// minus one, else that number (at least 1).
unsigned dedup_pool_size(std::optional<std::uint64_t> requested, unsigned cpus);

// Fails with "Not a folder: <path>", "Choose exact matches, similar images, or both." or "No image pages
// found in this series."; a stop during the reading or comparing gives an empty, cancelled result.
Result<DuplicateScan> scan_duplicates(ArchiveCache& archives, const std::string& path, const DedupOptions& options,
                                      const DedupRun& run);

}  // namespace pln
