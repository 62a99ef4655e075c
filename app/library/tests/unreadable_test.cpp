// Folders and archives that cannot be read count as empty. Root reads everything, so as root the
// checks run again in a child of this test program that has lost the capabilities that bypass
// file permissions (setpriv); as any other user they run in place.
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "library/archive_layout.hpp"
#include "library/chapters.hpp"
#include "library/folder_stamp.hpp"
#include "library/volume_files.hpp"
#include "library/walks.hpp"

namespace pln {
namespace {

using namespace test;
namespace fs = std::filesystem;

constexpr const char* kFixtureVariable = "PAGELIN_UNREADABLE_FIXTURE";

void build_fixture(const fs::path& root) {
  make_tree(root / "S", {"Ch 1/1.jpg", "Locked/1.jpg"});
  make_tree(root / "L", {"Ch 1/1.jpg", "Ch 2/1.jpg"});
  make_tree(root / "V", {"volumes cbz/S v1.cbz", "volumes cbz/S v2.cbz", "S v3.cbz"});
  write_zip(root / "Z" / "S v1.cbz", {"a/1.jpg", "b/1.jpg"});
  make_tree(root / "N", {"A/Ch 1/1.jpg", "B/Ch 1/1.jpg", "C/Ch 1/1.jpg"});
  for (const char* p : {"S/Locked", "L", "V/volumes cbz", "Z/S v1.cbz", "N/B", "N/C"})
    fs::permissions(root / p, fs::perms::none);
}

void unlock_fixture(const fs::path& root) {
  for (const char* p : {"S/Locked", "L", "V/volumes cbz", "N/B", "N/C"})
    fs::permissions(root / p, fs::perms::owner_all);
  fs::permissions(root / "Z/S v1.cbz", fs::perms::owner_read | fs::perms::owner_write);
}

std::vector<std::string> labels(const std::vector<ChapterSource>& list) {
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(c.label);
  return out;
}

void check_unreadable(const fs::path& root) {
  EXPECT_EQ(labels(analyze_series(root / "S", true)), std::vector<std::string>{"Ch 1"});
  EXPECT_EQ(analyze_series(root / "L", true).size(), 0u);
  EXPECT_EQ(folder_stamp(root / "L"), (FolderStamp{0, 0}));
  EXPECT_EQ(folder_bytes(root / "L"), 0u);
  EXPECT_FALSE(has_volume_files(root / "V" / "volumes cbz"));
  EXPECT_EQ(find_volumes_dir(root / "V"), root / "V");
  EXPECT_EQ(labels(analyze_series(root / "V", true)), std::vector<std::string>{"S v3.cbz"});
  ArchiveLayoutCache cache;
  EXPECT_EQ(cache.layout(root / "Z" / "S v1.cbz")->shape, LayoutShape::Single);
  EXPECT_FALSE(has_page_subfolder(root / "N" / "B"));
  EXPECT_EQ(nested_series_folders(root / "N"), std::nullopt);  // one readable group of three
}

TEST(Unreadable, FoldersCountAsEmpty) {
  TempDir d;
  build_fixture(d.path());
  if (test::permissions_bind(d / "L")) {
    check_unreadable(d.path());
  } else {
    // Permissions do not bind this process: run the checks where they do.
    EXPECT_EQ(test::run_child_tests("UnreadableChild.*", {{kFixtureVariable, d.path().string()}}, true), 0);
  }
  unlock_fixture(d.path());
}

TEST(UnreadableChild, Checks) {
  const char* fixture = std::getenv(kFixtureVariable);
  if (!fixture) GTEST_SKIP() << "runs only as the child of Unreadable.FoldersCountAsEmpty";
  ASSERT_TRUE(test::permissions_bind(fs::path(fixture) / "L")) << "the child still reads a folder without permissions";
  check_unreadable(fixture);
}

}  // namespace
}  // namespace pln
