#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

#include "archive/archive.hpp"
#include "archive/archive_cache.hpp"
#include "archive/testing/fixtures.hpp"
#include "core/app.hpp"
#include "core/events.hpp"
#include "platform/file_lock.hpp"

namespace pln {
namespace {

namespace fx = fixtures;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::string> names(const std::vector<ArchiveImage>& images) {
  std::vector<std::string> out;
  for (const auto& image : images) out.push_back(image.name);
  return out;
}

class ExtractionCache : public ::testing::Test {
 protected:
  fs::path rar(const std::string& name, const std::vector<fx::NamedBytes>& items) {
    auto p = dir / name;
    fx::write_file(p, fx::make_rar5(items));
    return p;
  }
  static void set_time(const fs::path& p, std::int64_t seconds) {
    fs::last_write_time(p,
                        fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(seconds))));
  }
  std::vector<std::string> folder_files(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fx::TempDir dir;
  fs::path root = dir / "cache" / "archives";
  std::unique_ptr<ArchiveCache> cache = std::make_unique<ArchiveCache>(root);
  std::uint64_t walks_before = cache->extraction_walks();
  std::vector<fx::NamedBytes> pages{{"b.png", "B"}, {"a.JPG", "A"}, {"notes.txt", "N"}, {"c/d.webp", "D"}};
};

TEST_F(ExtractionCache, ListingIsSharedUntilTheArchiveChanges) {
  auto path = rar("v.cbr", pages);
  set_time(path, 1000);
  auto first = cache->listing(path);
  EXPECT_EQ(names(*first), (std::vector<std::string>{"a.JPG", "b.png", "c/d.webp"}));
  EXPECT_EQ(cache->listing(path), first);  // the same shared list

  fx::write_file(path, fx::make_rar5({{"z.png", "Z"}, {"y.png", "Y"}}));  // different size
  set_time(path, 1000);
  EXPECT_EQ(names(*cache->listing(path)), (std::vector<std::string>{"y.png", "z.png"}));

  auto same_size = cache->listing(path);
  fx::write_file(path, fx::make_rar5({{"q.png", "Q"}, {"r.png", "R"}}));  // same size, new second
  set_time(path, 1001);
  EXPECT_EQ(names(*cache->listing(path)), (std::vector<std::string>{"q.png", "r.png"}));

  auto broken = dir / "broken.cbr";
  fx::write_file(broken, "no archive");
  EXPECT_TRUE(cache->listing(broken)->empty());
  EXPECT_TRUE(cache->listing(dir / "gone.cbr")->empty());
}

TEST_F(ExtractionCache, The257thArchiveEmptiesTheListingCache) {
  auto path = rar("first.cbr", pages);
  auto first = cache->listing(path);
  for (int i = 0; i < 255; ++i) {
    auto other = dir / ("other" + std::to_string(i) + ".cbr");
    fx::write_file(other, "x");
    cache->listing(other);
  }
  EXPECT_EQ(cache->listing(path), first);  // 256 held: still cached
  auto last = dir / "last.cbr";
  fx::write_file(last, "x");
  cache->listing(last);
  EXPECT_NE(cache->listing(path), first);  // emptied, then built again
}

TEST_F(ExtractionCache, ExtractsEveryListedImageOnceIntoItsDigestFolder) {
  auto path = rar("v.cbr", pages);
  set_time(path, 900);
  auto listing = cache->listing(path);
  auto walks = cache->extraction_walks();
  auto folder = cache->ensure_extracted(path, *listing);
  ASSERT_TRUE(folder);
  EXPECT_EQ(*folder, root / archive_cache_digest(path, fs::file_size(path), 900));
  EXPECT_EQ(folder_files(*folder), (std::vector<std::string>{".used", "00000.jpg", "00001.png", "00002.webp"}));
  EXPECT_EQ(fx::read_file(*folder / "00002.webp"), "D");
  EXPECT_EQ(folder_files(root).size(), 1u);  // no temporary folder left beside it

  EXPECT_EQ(cache->ensure_extracted(path, *listing), folder);
  EXPECT_EQ(cache->extraction_walks(), walks + 1);

  // A touched archive gets a new folder; the old one stays for the cleaner.
  set_time(path, 901);
  auto again = cache->ensure_extracted(path, *cache->listing(path));
  ASSERT_TRUE(again);
  EXPECT_NE(*again, *folder);
  EXPECT_TRUE(fs::exists(*folder));
}

TEST_F(ExtractionCache, ConcurrentReadersWalkTheArchiveOnce) {
  auto path = rar("v.cbr", fx::make_pages(40, 30, 30, true));
  auto listing = cache->listing(path);
  auto walks = cache->extraction_walks();
  std::vector<std::optional<fs::path>> got(6);
  {
    std::vector<std::jthread> threads;
    for (auto& g : got) threads.emplace_back([&] { g = cache->ensure_extracted(path, *listing); });
  }
  for (const auto& g : got) EXPECT_EQ(g, got[0]);
  EXPECT_EQ(cache->extraction_walks(), walks + 1);
  EXPECT_EQ(folder_files(*got[0]).size(), 41u);
}

TEST_F(ExtractionCache, FailedExtractionsLeaveNothingBehind) {
  // Entries after the first are cut off: the walk fails, so no folder is published.
  auto whole = fx::make_rar4({{"1.png", "one"}, {"2.png", std::string(5000, 'x')}});
  auto cut = dir / "cut.cbr";
  fx::write_file(cut, whole.substr(0, whole.size() - 100));
  EXPECT_FALSE(cache->ensure_extracted(cut, {{"1.png"}, {"2.png"}}));
  EXPECT_TRUE(folder_files(root).empty());
}

TEST_F(ExtractionCache, ALeftoverOfAKilledExtractionIsNeverServed) {
  auto path = rar("v.cbr", pages);
  auto listing = cache->listing(path);
  std::string key = archive_cache_digest(
      path, fs::file_size(path),
      static_cast<std::uint64_t>(std::chrono::floor<std::chrono::seconds>(
                                     std::chrono::file_clock::to_sys(fs::last_write_time(path)).time_since_epoch())
                                     .count()));
  // What a kill in the middle of an extraction leaves: a half-filled temporary folder.
  for (auto leftover : {key + ".tmp", key + ".0123456789abcdef.tmp"}) {
    fs::create_directories(root / leftover);
    fx::write_file(root / leftover / "00000.jpg", "half");
  }
  auto folder = cache->ensure_extracted(path, *listing);
  ASSERT_TRUE(folder);
  EXPECT_EQ(fx::read_file(*folder / "00000.jpg"), "A");
  prune_archive_cache(root, kArchiveCacheUpper, kArchiveCacheLower);  // the next launch's cleaner
  EXPECT_EQ(folder_files(root), std::vector<std::string>{key});
}

TEST_F(ExtractionCache, WithoutARootNothingIsExtracted) {
  cache = std::make_unique<ArchiveCache>();
  auto path = rar("v.cbr", pages);
  EXPECT_FALSE(cache->ensure_extracted(path, *cache->listing(path)));
  EXPECT_FALSE(fs::exists(dir / "cache"));
}

TEST_F(ExtractionCache, MarksAFolderOncePerRun) {
  auto folder = dir / "f";
  fs::create_directories(folder);
  cache->mark_folder_used(folder);
  ASSERT_TRUE(fs::exists(folder / ".used"));
  set_time(folder / ".used", 5);
  cache->mark_folder_used(folder);
  EXPECT_EQ(fs::last_write_time(folder / ".used"), fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(5s)));
}

class Prune : public ::testing::Test {
 protected:
  // A folder holding one sparse file of `size` bytes, last used at `used` (no marker when absent).
  fs::path folder(const std::string& name, std::uint64_t size, std::optional<std::int64_t> used) {
    auto f = dir / name;
    fs::create_directories(f);
    fx::write_file(f / "00000.png", "");
    fs::resize_file(f / "00000.png", size);
    if (used) {
      fx::write_file(f / ".used", "");
      fs::last_write_time(f / ".used",
                          fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(*used))));
    }
    return f;
  }
  fx::TempDir dir;
};

TEST_F(Prune, RemovesLeastRecentlyUsedDownToTheLowerLimit) {
  auto old = folder("old", 600, 100);
  auto unmarked = folder("unmarked", 300, std::nullopt);
  auto middle = folder("middle", 400, 200);
  auto recent = folder("recent", 500, 300);
  auto leftover = folder("abc.tmp", 1, 400);
  auto upper_case = folder("abc.TMP", 1, 500);
  fx::write_file(dir / "plain-file", std::string(5000, 'x'));
  // 1801 bytes in folders, above 1800: unmarked (300) and old (600) go, leaving 901 <= 1000.
  prune_archive_cache(dir.path(), 1800, 1000);
  EXPECT_FALSE(fs::exists(unmarked));
  EXPECT_FALSE(fs::exists(old));
  EXPECT_FALSE(fs::exists(leftover));
  for (const auto& kept : {middle, recent, upper_case, dir / "plain-file"}) EXPECT_TRUE(fs::exists(kept)) << kept;
}

TEST_F(Prune, LeavesACacheAtTheUpperLimitAlone) {
  auto a = folder("a", 1u << 30, 1);
  auto b = folder("b", 1u << 30, 2);
  auto tmp = folder("x.tmp", 10, 3);
  prune_archive_cache(dir.path(), kArchiveCacheUpper, kArchiveCacheLower);
  EXPECT_TRUE(fs::exists(a) && fs::exists(b));
  EXPECT_FALSE(fs::exists(tmp));  // leftovers go whatever the size
  fs::resize_file(b / "00000.png", (1u << 30) + 1);
  prune_archive_cache(dir.path(), kArchiveCacheUpper, kArchiveCacheLower);
  EXPECT_FALSE(fs::exists(a));
  EXPECT_TRUE(fs::exists(b));
  prune_archive_cache(dir / "missing", 0, 0);  // nothing to read: nothing happens
}

TEST(ArchiveCacheOfTheApp, IsRootedInTheCacheFolderAndCleansLeftoversInTheBackground) {
  fx::TempDir dir;
  fs::create_directories(dir / "archives" / "dead.tmp");
  RecordingEmitter emitter;
  App app(emitter, Folders{dir.path(), std::nullopt, std::nullopt});
  manage_archive_cache(app);
  ArchiveCache& cache = archive_cache(app);
  EXPECT_EQ(cache.root(), dir / "archives");
  cache.start_cleaner();
  auto path = dir / "v.cbr";
  fx::write_file(path, fx::make_rar5({{"1.png", "1"}}));
  auto folder = cache.ensure_extracted(path, {{"1.png"}});
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->parent_path(), dir / "archives");
  // The cleaner runs in the background; the deadline only catches one that never runs.
  for (auto until = std::chrono::steady_clock::now() + 60s;
       fs::exists(dir / "archives" / "dead.tmp") && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(fs::exists(dir / "archives" / "dead.tmp"));

  App without(emitter, Folders{});
  manage_archive_cache(without);
  EXPECT_FALSE(archive_cache(without).root());
}

TEST(InitArchiveCache, TheCleanerRemovesOnlyLeftoversWhoseWriterIsGone) {
  fx::TempDir dir;
  auto root = dir / "archives";
  auto in_progress = root / "new.2.tmp";
  auto writer_gone = root / "old.1.tmp";
  auto no_lock = root / "older.0.tmp";
  for (const auto& f : {in_progress, writer_gone, no_lock}) {
    fs::create_directories(f);
    fx::write_file(f / "00000.png", "1");
  }
  // A writer (of this or another process) holds its folder's lock while it fills the folder.
  auto writer = FileLock::take(root / "new.2.tmp.lock");
  ASSERT_TRUE(writer);
  ASSERT_TRUE(FileLock::take(root / "old.1.tmp.lock"));  // taken and dropped: that writer ended
  prune_archive_cache(root, kArchiveCacheUpper, kArchiveCacheLower);
  EXPECT_TRUE(fs::exists(in_progress / "00000.png"));
  EXPECT_TRUE(fs::exists(root / "new.2.tmp.lock"));
  for (const auto& gone : {writer_gone, no_lock, root / "old.1.tmp.lock"}) EXPECT_FALSE(fs::exists(gone)) << gone;
}

TEST_F(ExtractionCache, ExtractionStaysUnderTheLimitWhileTheProgramRuns) {
  // Eight entries of 40 KB each under a 100 KB limit: the archive is streamed, never extracted.
  cache = std::make_unique<ArchiveCache>(root, ArchiveCacheLimits{100'000, 70'000});
  std::vector<fx::NamedBytes> big;
  for (int i = 0; i < 8; ++i) big.push_back({fmt::format("{}.png", i), fx::make_png(120, 110, i, true)});
  ASSERT_GT(big[0].data.size(), 35'000u);
  auto path = dir / "big.cb7";
  ASSERT_TRUE(fx::make_7z(path, big, true));
  auto listing = cache->listing(path);
  ASSERT_EQ(listing->size(), 8u);
  EXPECT_FALSE(cache->ensure_extracted(path, *listing));
  EXPECT_FALSE(cache->ensure_extracted(path, *listing));
  // The sizes the headers declare already tell: the archive is never walked for an extraction.
  EXPECT_EQ(cache->extraction_walks(), walks_before);
  EXPECT_EQ(cache->unpacked_bytes(), 0u);
  EXPECT_FALSE(fs::exists(root)) << "nothing written";

  // Small archives fit; the cache is trimmed as each one lands, the newest always kept.
  std::vector<fs::path> folders;
  for (int a = 0; a < 3; ++a) {
    auto small = dir / fmt::format("small{}.cb7", a);
    ASSERT_TRUE(fx::make_7z(small, {big[a]}, false));
    auto folder = cache->ensure_extracted(small, *cache->listing(small));
    ASSERT_TRUE(folder);
    folders.push_back(*folder);
    std::uint64_t total = 0;
    for (const auto& f : fs::recursive_directory_iterator(root))
      if (f.is_regular_file()) total += f.file_size();
    EXPECT_LE(total, 100'000u);
    EXPECT_TRUE(fs::exists(*folder));
  }
  EXPECT_FALSE(fs::exists(folders[0]));
}

TEST_F(ExtractionCache, WhatOtherProcessesHoldOnDiskCountsBeforeAByteIsWritten) {
  // Another process (the window beside a command-line run) fills a folder of its own: 60 KB of a 100 KB limit.
  cache = std::make_unique<ArchiveCache>(root, ArchiveCacheLimits{100'000, 70'000});
  auto theirs = root / "theirs.1.tmp";
  fs::create_directories(theirs);
  fx::write_file(theirs / "00000.png", std::string(60'000, 'x'));
  auto writer = FileLock::take(root / "theirs.1.tmp.lock");
  ASSERT_TRUE(writer);
  // And a complete folder nobody has used for long: it makes room, the running writer's folder cannot.
  fs::create_directories(root / "old");
  fx::write_file(root / "old/00000.png", std::string(30'000, 'o'));
  std::vector<fx::NamedBytes> two{{"1.png", std::string(25'000, '1')}, {"2.png", std::string(25'000, '2')}};
  auto path = dir / "two.cb7";
  ASSERT_TRUE(fx::make_7z(path, two, false));
  auto listing = cache->listing(path);
  EXPECT_FALSE(cache->ensure_extracted(path, *listing));  // 60 KB + 50 KB would pass the limit: streamed instead
  EXPECT_FALSE(fs::exists(root / "old"));
  EXPECT_LE(archive_cache_bytes(root), 100'000u);
  EXPECT_EQ(folder_files(root), (std::vector<std::string>{"theirs.1.tmp", "theirs.1.tmp.lock"}));
  // Once that writer is done and its folder gone, the same archive fits: it was never marked too large.
  writer.reset();
  fs::remove_all(theirs);
  auto folder = cache->ensure_extracted(path, *listing);
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder_files(*folder), (std::vector<std::string>{".used", "00000.png", "00001.png"}));
}

}  // namespace
}  // namespace pln
