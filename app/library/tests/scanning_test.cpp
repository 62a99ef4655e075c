// The library scans on fixture trees: batching and progress of the path-list scan (on a manual clock),
// the stop flag, the whole-root scan's identifiers and order, the stat listing and the loose-chapter finder.
#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "fixture.hpp"
#include "library/chapters.hpp"
#include "library/scanning.hpp"
#include "platform/system.hpp"

namespace pln {
namespace {

using namespace test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Recorded {
  std::vector<ScanProgress> progress;
  std::vector<std::vector<std::string>> batches;  // titles
  std::vector<std::string> order;                 // event names in order
};

class Recorder {
 public:
  EventSink sink() {
    return [this](std::string_view name, const Json& payload) {
      std::lock_guard l(mutex_);
      seen_.order.emplace_back(name);
      if (name == kScanProgressEvent) {
        seen_.progress.push_back({payload["root"], payload["done"], payload["total"], payload["label"]});
      } else {
        std::vector<std::string> titles;
        for (const auto& item : payload["items"]) titles.push_back(item["title"]);
        seen_.batches.push_back(std::move(titles));
      }
    };
  }
  Recorded seen() {
    std::lock_guard l(mutex_);
    return seen_;
  }

 private:
  std::mutex mutex_;
  Recorded seen_;
};

std::vector<std::size_t> sizes(const std::vector<std::vector<std::string>>& batches) {
  std::vector<std::size_t> out;
  for (const auto& b : batches) out.push_back(b.size());
  return out;
}

std::vector<std::string> titles(const std::vector<SeriesSummary>& list) {
  std::vector<std::string> out;
  for (const auto& s : list) out.push_back(s.title);
  return out;
}

// count series folders "S01" … under root, each with one chapter; their paths in order.
std::vector<std::string> make_series(const fs::path& root, int count) {
  std::vector<std::string> paths;
  for (int i = 1; i <= count; ++i) {
    fs::path folder = root / fmt::format("S{:02}", i);
    make_tree(folder, {"Ch 1/1.jpg"});
    paths.push_back(folder.string());
  }
  return paths;
}

bool closes_with(const Recorded& r, const std::string& root, std::uint64_t total) {
  if (r.order.empty() || r.order.back() != kScanProgressEvent) return false;
  const auto& last = r.progress.back();
  return last.root == root && last.done == total && last.total == total && last.label.empty();
}

TEST(PathScan, BatchesOf25WhileSeriesArriveQuickly) {
  TempDir d;
  auto paths = make_series(d.path(), 60);
  ManualClock clock;
  Recorder rec;
  auto result = scan_series_paths_in_pool(d.path().string(), paths, rec.sink(), false, {.clock = &clock});
  ASSERT_TRUE(result.has_value());
  auto seen = rec.seen();
  EXPECT_EQ(sizes(seen.batches), (std::vector<std::size_t>{25, 25, 10}));
  EXPECT_EQ(seen.progress.size(), 61u);
  EXPECT_TRUE(closes_with(seen, d.path().string(), 60));
  std::vector<std::string> expected;
  for (int i = 1; i <= 60; ++i) expected.push_back(fmt::format("S{:02}", i));
  EXPECT_EQ(titles(*result), expected);  // in the order of the paths
  std::vector<std::string> batched;
  for (const auto& b : seen.batches) batched.insert(batched.end(), b.begin(), b.end());
  std::sort(batched.begin(), batched.end());
  EXPECT_EQ(batched, expected);
  // Every path reported once, counted up to the total.
  std::vector<std::uint64_t> done;
  for (std::size_t i = 0; i + 1 < seen.progress.size(); ++i) done.push_back(seen.progress[i].done);
  std::sort(done.begin(), done.end());
  for (std::uint64_t i = 0; i < done.size(); ++i) EXPECT_EQ(done[i], i + 1);
}

TEST(PathScan, ASeriesFoundAfter400msGoesOutAtOnce) {
  TempDir d;
  auto paths = make_series(d.path(), 30);
  ManualClock clock;
  Recorder rec;
  PathScanOptions options{.clock = &clock, .threads = 1u, .summarize = [&](const std::string& p, bool shallow) {
                            if (p == paths.front()) clock.advance(500ms);
                            return summarize_series(p, shallow);
                          }};
  ASSERT_TRUE(scan_series_paths_in_pool("r", paths, rec.sink(), false, options).has_value());
  EXPECT_EQ(sizes(rec.seen().batches), (std::vector<std::size_t>{1, 25, 4}));
}

TEST(PathScan, PathsWithoutASeriesAreCountedOnly) {
  TempDir d;
  make_tree(d.path(), {"Series/Ch 1/1.jpg", "file.cbz", ".hidden/Ch 1/1.jpg", "Notes/readme.txt", "Broken/Ch 1/1.jpg",
                       "Gone/Ch 1/1.jpg", "bad \xFF/Ch 1/1.jpg"});
  fs::create_directory_symlink(d / "loop", d / "loop");
  fs::create_directory_symlink(d / "Series", d / "Series" / "Ch 1" / "back");
  std::vector<std::string> paths;
  for (const char* name : {"Series", "file.cbz", ".hidden", "Notes", "missing", "Broken", "Gone", "loop", "bad \xFF"})
    paths.push_back((d / name).string());
  ManualClock clock;
  Recorder rec;
  PathScanOptions options{.clock = &clock, .summarize = [](const std::string& p, bool shallow) {
                            if (p.ends_with("Broken")) throw std::runtime_error("damaged");
                            if (p.ends_with("Gone")) fs::remove_all(p);  // deleted while the scan runs
                            return summarize_series(p, shallow);
                          }};
  auto result = scan_series_paths_in_pool("r", paths, rec.sink(), false, options);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(titles(*result), std::vector<std::string>{"Series"});
  auto seen = rec.seen();
  EXPECT_EQ(seen.batches, std::vector<std::vector<std::string>>{{"Series"}});
  std::vector<std::string> labels;
  for (const auto& p : seen.progress) labels.push_back(p.label);
  std::sort(labels.begin(), labels.end());
  EXPECT_EQ(labels, (std::vector<std::string>{"", "", ".hidden", "Broken", "Gone", "Notes", "Series", "file.cbz",
                                              "loop", "missing"}));
  EXPECT_TRUE(closes_with(seen, "r", 9));
}

TEST(PathScan, NoPaths) {
  Recorder rec;
  auto result = scan_series_paths_in_pool("root", {}, rec.sink(), true);
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->empty());
  auto seen = rec.seen();
  EXPECT_EQ(seen.order, std::vector<std::string>{"scan:progress"});
  EXPECT_TRUE(closes_with(seen, "root", 0));
}

TEST(PathScan, StopKeepsWhatWasFinished) {
  TempDir d;
  auto paths = make_series(d.path(), 60);
  ManualClock clock;
  Recorder rec;
  StopFlag stop;
  PathScanOptions options{.clock = &clock,
                          .threads = 1u,
                          .summarize =
                              [&](const std::string& p, bool shallow) {
                                if (p == paths[10]) stop.request();
                                return summarize_series(p, shallow);
                              },
                          .stop = &stop};
  auto result = scan_series_paths_in_pool("r", paths, rec.sink(), false, options);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->size(), 11u);  // the path being summarised when the stop came still counts
  auto seen = rec.seen();
  EXPECT_EQ(seen.progress.size(), 12u);
  EXPECT_TRUE(closes_with(seen, "r", 60));
  EXPECT_EQ(sizes(seen.batches), std::vector<std::size_t>{11});

  // Until the next begin, scans skip everything but still close.
  Recorder after;
  auto skipped = scan_series_paths_in_pool("r", paths, after.sink(), false, {.stop = &stop});
  ASSERT_TRUE(skipped.has_value());
  EXPECT_TRUE(skipped->empty());
  EXPECT_EQ(after.seen().order, std::vector<std::string>{"scan:progress"});
  EXPECT_TRUE(closes_with(after.seen(), "r", 60));
  EXPECT_EQ(stat_library_folders(d.path().string(), std::nullopt, &stop), Result<std::vector<ListingCacheEntry>>{});
  stop.clear();
  EXPECT_EQ(stat_library_folders(d.path().string(), std::nullopt, &stop)->size(), 60u);
}

TEST(PathScan, AtMostFourThreads) {
  TempDir d;
  auto paths = make_series(d.path(), 24);
  std::atomic<int> running{0}, most{0};
  std::set<std::thread::id> threads;
  std::mutex m;
  PathScanOptions options{.summarize = [&](const std::string& p, bool shallow) {
    int now = ++running;
    for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
    }
    {
      std::lock_guard l(m);
      threads.insert(std::this_thread::get_id());
    }
    std::this_thread::sleep_for(2ms);  // lets the other pool threads overlap
    --running;
    return summarize_series(p, shallow);
  }};
  Recorder rec;
  ASSERT_TRUE(scan_series_paths_in_pool("r", paths, rec.sink(), false, options).has_value());
  const auto cap = std::min(cpu_count(), 4u);
  EXPECT_LE(static_cast<unsigned>(most.load()), cap);
  EXPECT_LE(threads.size(), cap);
  EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
}

TEST(PathScan, ShallowAndFullScansAtOnceStayApart) {
  TempDir d;
  std::vector<std::string> paths;
  for (int i = 0; i < 8; ++i) {
    fs::path series = d / fmt::format("S{}", i);
    write_zip(series / "S v1.cbz", chapter_folder_entries("Chapter ", 1, 3));
    write_zip(series / "S v2.cbz", chapter_folder_entries("Chapter ", 4, 3));
    paths.push_back(series.string());
  }
  auto scan = [&](bool shallow) {
    Recorder rec;
    return scan_series_paths_in_pool("r", paths, rec.sink(), shallow).value();
  };
  for (int round = 0; round < 3; ++round) {
    auto shallow = std::async(std::launch::async, scan, true);
    auto full = std::async(std::launch::async, scan, false);
    for (const auto& s : shallow.get()) {
      EXPECT_TRUE(s.chapters_pending);
      EXPECT_EQ(s.chapters, 2u);
    }
    for (const auto& s : full.get()) {
      EXPECT_FALSE(s.chapters_pending);
      EXPECT_EQ(s.chapters, 6u);
    }
  }
}

TEST(LibraryScan, UniqueIdentifiersAndCaseBlindOrder) {
  TempDir d;
  make_tree(d.path(), {"one-piece/Ch 1/1.jpg", "One Piece/Ch 1/1.jpg", "ONE PIECE/Ch 1/1.jpg", "Claymore/Ch 1/1.jpg",
                       "berserk/Ch 1/1.jpg", "Empty/notes.txt", ".hidden/Ch 1/1.jpg", "loose.cbz"});
  Recorder rec;
  auto result = scan_library_root(d.path().string(), rec.sink());
  ASSERT_TRUE(result.has_value());
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& s : *result) got.emplace_back(s.title, s.id);
  // Identifiers follow path order (byte order: "ONE PIECE" < "One Piece" < "one-piece").
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"berserk", "berserk"},
                                                                   {"Claymore", "claymore"},
                                                                   {"ONE PIECE", "one-piece"},
                                                                   {"One Piece", "one-piece-2"},
                                                                   {"one-piece", "one-piece-3"}}));
  EXPECT_EQ(result->front().path, (d / "berserk").string());
  auto seen = rec.seen();
  EXPECT_TRUE(seen.batches.empty());
  std::vector<std::string> labels;
  for (const auto& p : seen.progress) labels.push_back(fmt::format("{}/{} {}", p.done, p.total, p.label));
  EXPECT_EQ(labels, (std::vector<std::string>{"0/6 Claymore", "1/6 Empty", "2/6 ONE PIECE", "3/6 One Piece",
                                              "4/6 berserk", "5/6 one-piece", "6/6 "}));

  const std::string file = (d / "loose.cbz").string();
  for (const std::string& root : {file, (d / "missing").string()})
    EXPECT_EQ(scan_library_root(root, rec.sink()).error(), "Not a folder: " + root);
}

TEST(StatListing, StampsOfTheChosenFolders) {
  TempDir d;
  make_tree(d.path(), {"A/Ch 1/1.jpg", "A/Ch 2/1.jpg", "B/C/1.jpg", "Other/1.jpg", ".hidden/1.jpg", "file.cbz"});
  const std::string root = d.path().string();
  auto all = stat_library_folders(root, std::nullopt).value();
  std::vector<std::string> paths;
  for (const auto& e : all) paths.push_back(e.path);
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{(d / "A").string(), (d / "B").string(), (d / "Other").string()}));

  auto only = stat_library_folders(root, std::vector<std::string>{"A", "..", "B/C", "", ".", "file.cbz", ".hidden"});
  auto summary = summarize_series((d / "A").string(), false).value().value();
  EXPECT_EQ(only, (Result<std::vector<ListingCacheEntry>>{{{(d / "A").string(), summary.mtime, summary.entries}}}));
  EXPECT_EQ(summary.entries, 2u);
  fs::remove_all(d / "A");
  EXPECT_EQ(stat_library_folders(root, std::vector<std::string>{"A", "..", "B/C", ""})->size(), 0u);
  EXPECT_EQ(stat_library_folders(root + "/file.cbz", std::nullopt).error(), "Not a folder: " + root + "/file.cbz");
}

TEST(LooseChapters, SeriesStillHoldingChapters) {
  TempDir d;
  const fs::path root = d / "Lib";
  make_tree(root, {"Organised/Vol. 01.cbz", "Organised/volumes cbz/Organised v02.cbz", "Organised/cover.txt",
                   "Pages/001.JPG", "Folders/Ch 1/1.jpg", "Archive/Chapter 12.cbz", "Done/volumes/Done v1.pdf",
                   ".Hidden/Ch 1/1.jpg", "volumes cbz/Chapter 1.cbz", "Empty/", "Dotted/.Ch 1/1.jpg"});
  auto found = find_loose_chapter_series({root.string(), (d / "missing").string()});
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{(root / "Archive").string(), (root / "Folders").string(),
                                             (root / "Pages").string()}));
  make_tree(root, {"Organised/Chapter 13.cbz"});
  EXPECT_TRUE(has_loose_chapters(root / "Organised"));
  EXPECT_FALSE(has_loose_chapters(root / "missing"));
}

}  // namespace
}  // namespace pln
