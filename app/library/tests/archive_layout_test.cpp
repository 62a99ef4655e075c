// Volume archive layouts: from entry names, from real ZIP files, and the per-file cache.
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "library/archive_layout.hpp"

namespace pln {
namespace {

using namespace test;
namespace fs = std::filesystem;

// Checks how a volume archive is split into chapters and how the answers are remembered. Name
// lists go straight to `layout_of_entries` first; after that, real ZIP files pass through a
// default `ArchiveLayoutCache`, whose answers must agree with the same rules. The last two tests
// give the cache its own reader and a `ManualClock`, so they can count reads and order entries by
// age without real archives.
TEST(ArchiveLayout, FromEntryNames) {
  using S = LayoutShape;
  struct Case {
    std::vector<std::string> names;
    ArchiveLayout expected;
  };
  const std::vector<std::string> folders{"Ch 1/001.jpg", "Ch 1/002.jpg", "Ch 10/001.jpg", "Ch 2/001.jpg"};
  // Both lists are taken by value, so `folders` stays unchanged for the cases that follow.
  auto plus = [](std::vector<std::string> a, std::vector<std::string> b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // Folder names come out in number order, "Ch 2" before "Ch 10", while name prefixes come out in
  // byte order, "10_" before "9_". A folder counts only if it holds an image: "Ch 3/notes.txt"
  // adds none. One folder alone, as in "Vol/001.jpg", is not a split.
  const Case cases[] = {
      {folders, {S::Folders, false, {"Ch 1", "Ch 2", "Ch 10"}}},
      {plus(folders, {"!0000_cover.jpg"}), {S::Folders, true, {"Ch 1", "Ch 2", "Ch 10"}}},
      {plus(folders, {"Extras/1.png", "Ch 1/", "Ch 3/notes.txt"}),
       {S::Folders, false, {"Ch 1", "Ch 2", "Ch 10", "Extras"}}},
      {{"0001_001.jpg", "0001_002.jpg", "0002_001.jpg", "!0000_cover.jpg"},
       {S::NamePrefixes, true, {"0001_", "0002_"}}},
      {{"0001_001.jpg", "0001_002.jpg", "0002_001.jpg"}, {S::NamePrefixes, false, {"0001_", "0002_"}}},
      {{"10_1.jpg", "9_1.JPG", "extra/1.jpg"},
       {S::NamePrefixes, true, {"10_", "9_"}}},  // byte order; one folder takes loose
      {{"A_001.jpg", "B_001.jpg"}, {S::Single, false, {}}},
      {{"_001.jpg", "1a_001.jpg", "0001_001.jpg"}, {S::Single, false, {}}},
      {{"Vol/001.jpg", "Vol/002.jpg", "001_1.jpg"}, {S::Single, false, {}}},
      {{"x/001.txt", "y/001.txt"}, {S::Single, false, {}}},
      {{"!0000_cove.jpg", "1_a.jpg"}, {S::Single, false, {}}},  // too short for a cover: no prefix either
      {{}, {S::Single, false, {}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(layout_of_entries(c.names), c.expected) << fmt::format("{}", fmt::join(c.names, ", "));
  }
}

TEST(ArchiveLayout, ReadsZipFilesOnly) {
  TempDir d;
  write_zip(d / "v.cbz", {"Chapter 2/1.jpg", "Chapter 1/1.jpg"});
  write_zip(d / "v.cbr", {"Chapter 2/1.jpg", "Chapter 1/1.jpg"});  // a ZIP under a RAR name is never opened
  write_file(d / "damaged.cbz", "PK\x03\x04 not really");
  // The byte 0x81 alone is not valid UTF-8, so the name has to be added as CP437. The prefix
  // "0001_" must still be found in it.
  write_zip(d / "Cp437.zip", {"0001_\x81.jpg", "0002_1.jpg"}, ZIP_FL_ENC_CP437);
  ArchiveLayoutCache cache;
  EXPECT_EQ(*cache.layout(d / "v.cbz"), (ArchiveLayout{LayoutShape::Folders, false, {"Chapter 1", "Chapter 2"}}));
  EXPECT_EQ(cache.layout(d / "v.cbr")->shape, LayoutShape::Single);
  EXPECT_EQ(cache.layout(d / "damaged.cbz")->shape, LayoutShape::Single);
  EXPECT_EQ(cache.layout(d / "missing.cbz")->shape, LayoutShape::Single);
  EXPECT_EQ(cache.layout(d / "Cp437.zip")->prefixes, (std::vector<std::string>{"0001_", "0002_"}));
  EXPECT_EQ(cache.size(), 5u);  // failures are cached like any answer
}

TEST(ArchiveLayout, CacheFollowsTheFileStamp) {
  TempDir d;
  ManualClock clock;
  int reads = 0;
  std::vector<std::string> names{"a/1.jpg", "b/1.jpg"};
  // The reader captures `names` by reference: changing the list alters what the next read returns,
  // but not what is already cached.
  ArchiveLayoutCache cache(clock, [&](const fs::path&) {
    ++reads;
    return std::optional(names);
  });
  const fs::path archive = d / "S v1.cbz";
  write_file(archive, "12345");
  auto stamp_at = [&](std::int64_t seconds) {
    fs::last_write_time(archive,
                        fs::file_time_type::clock::from_sys(std::chrono::sys_seconds{std::chrono::seconds{seconds}}));
  };
  stamp_at(1'600'000'000);
  auto first = cache.layout(archive);
  clock.advance(std::chrono::hours(24));
  EXPECT_EQ(cache.layout(archive), first);  // age plays no part
  EXPECT_EQ(reads, 1);

  names = {"0001_1.jpg", "0002_1.jpg"};
  stamp_at(1'600'000'001);  // a new second
  EXPECT_EQ(cache.layout(archive)->shape, LayoutShape::NamePrefixes);
  EXPECT_EQ(reads, 2);
  write_file(archive, "123456");  // a new size in the same second
  // Writing the file also sets its time to now. Putting the earlier second back leaves the size, 5
  // bytes grown to 6, as the one difference.
  stamp_at(1'600'000'001);
  cache.layout(archive);
  EXPECT_EQ(reads, 3);
  stamp_at(-5);  // before 1970
  cache.layout(archive);
  EXPECT_EQ(reads, 4);
  cache.layout(d / "S v2.cbr");
  EXPECT_EQ(reads, 4);  // not of the ZIP family: never opened
}

TEST(ArchiveLayout, FullCacheDropsTheOldestStored) {
  ManualClock clock;
  ArchiveLayoutCache cache(clock, [](const fs::path&) { return std::optional<std::vector<std::string>>{}; });
  const fs::path base = "/nonexistent/pagelin";
  // The first name stored is 00007 and the last is 00006, so age order differs from name order. A
  // cache that dropped the smallest name would lose 00000 and fail the checks below.
  for (std::size_t i = 0; i < ArchiveLayoutCache::kCapacity; ++i) {
    cache.layout(base / fmt::format("{:05}.cbz", (i + 7) % ArchiveLayoutCache::kCapacity));
    clock.advance(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(cache.size(), ArchiveLayoutCache::kCapacity);
  cache.layout(base / "00007.cbz");  // a hit: stays the oldest stored
  cache.layout(base / "further.cbz");
  EXPECT_EQ(cache.size(), ArchiveLayoutCache::kCapacity);
  // Had the hit above renewed the entry, 00008 would have been dropped instead.
  EXPECT_FALSE(cache.holds(base / "00007.cbz"));
  EXPECT_TRUE(cache.holds(base / "00008.cbz"));
  EXPECT_TRUE(cache.holds(base / "further.cbz"));
}

}  // namespace
}  // namespace pln
