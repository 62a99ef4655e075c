// Scans and maintenance over folders that cannot be read: skipped or empty, never a failure beyond the
// sentences the commands define. As root the checks run in a child without the capabilities that
// bypass file permissions.
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "library/chapters.hpp"
#include "library/maintenance.hpp"
#include "library/scanning.hpp"

namespace pln {
namespace {

using namespace test;
namespace fs = std::filesystem;

constexpr const char* kFixtureVariable = "PAGELIN_SCAN_UNREADABLE_FIXTURE";
const char* const kLocked[] = {"lib/Locked", "closed"};

void check_unreadable(const fs::path& d) {
  const std::string lib = (d / "lib").string(), closed = (d / "closed").string();
  std::vector<std::string> seen;
  EventSink sink = [&](std::string_view name, const Json&) { seen.emplace_back(name); };

  auto found = scan_series_paths_in_pool(lib, {lib + "/Locked", lib + "/Open"}, sink, false);
  ASSERT_TRUE(found.has_value());
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ(found->front().title, "Open");
  EXPECT_EQ(summarize_series(lib + "/Locked", false), (Result<std::optional<SeriesSummary>>{std::nullopt}));

  // A folder that may be listed but not searched: its names lead nowhere, so none is a folder or a file,
  // and only the archive's name makes a chapter.
  const std::string searchless = lib + "/Searchless";
  auto summary = summarize_series(searchless, false);
  ASSERT_TRUE(summary.has_value() && summary->has_value());
  EXPECT_EQ(**summary, (SeriesSummary{"searchless", "Searchless", searchless, 1, 1, true, false, {}, false, 0, 3}));
  auto chapters = analyze_series(searchless, true);
  ASSERT_EQ(chapters.size(), 1u);
  EXPECT_EQ(chapters[0].label, "S Vol 1.cbz");
  EXPECT_FALSE(has_loose_chapters(searchless));

  seen.clear();
  EXPECT_EQ(scan_library_root(closed, sink)->size(), 0u);
  EXPECT_EQ(seen, std::vector<std::string>{"scan:progress"});

  auto stamps = stat_library_folders(lib, std::vector<std::string>{"Locked"});
  EXPECT_EQ(stamps, (Result<std::vector<ListingCacheEntry>>{{{lib + "/Locked", 0, 0}}}));
  EXPECT_EQ(stat_library_folders(closed, std::nullopt)->size(), 0u);

  EXPECT_EQ(find_loose_chapter_series({closed, lib}), std::vector<std::string>{lib + "/Open"});
  EXPECT_EQ(list_subfolders(closed).error(), "Can't open " + closed + ": Permission denied");
  EXPECT_EQ(library_insights(closed).error(), "Permission denied");
  EXPECT_EQ(library_bytes(lib + "/Locked"), Result<std::uint64_t>{0});
  EXPECT_EQ(library_bytes(lib), Result<std::uint64_t>{1});  // Open's one page; Locked counts nothing
}

TEST(ScanUnreadable, SkippedNotFailed) {
  TempDir d;
  make_tree(d.path(),
            {"lib/Locked/Ch 1/1.jpg", "lib/Open/Ch 1/1.jpg", "closed/Series/Ch 1/1.jpg", "lib/Searchless/Ch 1/1.jpg",
             "lib/Searchless/S Vol 1.cbz", "lib/Searchless/volumes cbz/S Vol 2.cbz"});
  for (const char* p : kLocked) fs::permissions(d / p, fs::perms::none);
  fs::permissions(d / "lib/Searchless", fs::perms::owner_read);
  if (test::permissions_bind(d / "closed")) {
    check_unreadable(d.path());
  } else {
    EXPECT_EQ(test::run_child_tests("ScanUnreadableChild.*", {{kFixtureVariable, d.path().string()}}, true), 0);
  }
  for (const char* p : kLocked) fs::permissions(d / p, fs::perms::owner_all);
  fs::permissions(d / "lib/Searchless", fs::perms::owner_all);
}

TEST(ScanUnreadableChild, Checks) {
  const char* fixture = std::getenv(kFixtureVariable);
  if (!fixture) GTEST_SKIP() << "runs only as the child of ScanUnreadable.SkippedNotFailed";
  ASSERT_TRUE(test::permissions_bind(fs::path(fixture) / "closed"));
  check_unreadable(fixture);
}

}  // namespace
}  // namespace pln
