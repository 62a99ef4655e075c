// The trash through a held folder: the entry goes with its way back recorded, a folder on the way that
// is a link is refused, and a second entry of the same name gets a name of its own.
#include "platform/trash.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/testing/scoped_env.hpp"

namespace pln {
namespace {

namespace fs = std::filesystem;

using testing::read_file;

TEST(Trash, MovesTheHeldEntryAndRecordsWhereItCameFrom) {
  testing::TempDir d;
  testing::ScopedEnv data("XDG_DATA_HOME", (d / "data").string());
  const fs::path shelf = fs::canonical(d.path()) / "my shelf";
  fs::create_directories(shelf / "Series A" / "Ch 1");
  std::ofstream(shelf / "Series A" / "Ch 1" / "1.jpg") << "x";

  auto held = HeldEntry::open(shelf / "Series A");
  ASSERT_TRUE(held) << held.error();
  ASSERT_TRUE(held->facts());
  ASSERT_TRUE(move_to_trash(*held));
  EXPECT_FALSE(fs::exists(shelf / "Series A"));
  EXPECT_FALSE(held->facts());
  EXPECT_TRUE(fs::exists(d / "data" / "Trash" / "files" / "Series A" / "Ch 1" / "1.jpg"));
  const std::string info = read_file(d / "data" / "Trash" / "info" / "Series A.trashinfo");
  std::string escaped;
  for (char c : (shelf / "Series A").string()) escaped += c == ' ' ? std::string("%20") : std::string(1, c);
  EXPECT_NE(info.find("[Trash Info]\nPath=" + escaped + "\nDeletionDate="), std::string::npos) << info;

  // The same name again is kept apart from the first.
  fs::create_directories(shelf / "Series A");
  ASSERT_TRUE(move_to_trash(*HeldEntry::open(shelf / "Series A")));
  EXPECT_TRUE(fs::exists(d / "data" / "Trash" / "files" / "Series A.2"));
  EXPECT_TRUE(fs::exists(d / "data" / "Trash" / "info" / "Series A.2.trashinfo"));

  // A folder on the way that is a link is never gone through; a relative path is not opened at all.
  fs::create_directory_symlink(shelf, d / "link");
  fs::create_directories(shelf / "Series B");
  auto through_link = HeldEntry::open(fs::canonical(d.path()) / "link" / "Series B");
  ASSERT_FALSE(through_link);
  EXPECT_TRUE(through_link.error() == "Not a directory" || through_link.error() == "Too many levels of symbolic links")
      << through_link.error();
  EXPECT_FALSE(HeldEntry::open("my shelf/Series B"));
  EXPECT_TRUE(fs::exists(shelf / "Series B"));
}

}  // namespace
}  // namespace pln
