// The program's own folders are private: what is made is 0700, an own folder that exists is tightened, and
// nothing above it that exists is changed.
#include "platform/private_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "platform/testing/scoped_env.hpp"

namespace pln {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Follows links and keeps the set-id and sticky bits, so a stray one fails a comparison with 0700.
// A failed stat gives 0, which matches no mode expected here.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The base modes 0755 and 0751 differ from 0700, so tightening the parent by mistake would show.
TEST(OwnFolder, MadeOrTightenedTo0700AndNothingAboveChanged) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& base, const fs::path& own)> before;
    unsigned base_mode;  // of the XDG base folder afterwards
  } cases[] = {
      {"the base is missing too", [](const fs::path&, const fs::path&) {}, 0700},
      {"the base exists, open to all",
       [](const fs::path& base, const fs::path&) {
         // Creation is subject to the umask, so the mode is set by a separate chmod.
         fs::create_directory(base);
         ::chmod(base.c_str(), 0755);
       },
       0755},
      {"our own folder exists, open to all",
       [](const fs::path& base, const fs::path& own) {
         fs::create_directories(own);
         ::chmod(base.c_str(), 0751);
         ::chmod(own.c_str(), 0755);
       },
       0751},
      {"our own folder exists, private already",
       [](const fs::path& base, const fs::path& own) {
         fs::create_directories(own);
         ::chmod(base.c_str(), 0755);
         ::chmod(own.c_str(), 0700);
       },
       0755},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case, so no modes carry over from the one before.
    TempDir dir;
    const fs::path base = dir.path() / "share", own = base / "com.pagelin.desktop";
    c.before(base, own);
    ASSERT_TRUE(make_own_folder(own)) << c.what;
    EXPECT_EQ(mode_of(own), 0700u);
    EXPECT_EQ(mode_of(base), c.base_mode);
    EXPECT_TRUE(make_own_folder(own));  // again: nothing to do
    EXPECT_EQ(mode_of(own), 0700u);
  }
}

// Success through a link must leave the target's mode alone: it stays 0755, though a real folder
// at that place would become 0700.
TEST(OwnFolder, ALinkIsLeftAsItIsAndABadPathIsRefused) {
  TempDir dir;
  const fs::path target = dir.path() / "elsewhere", own = dir.path() / "com.pagelin.desktop";
  fs::create_directory(target);
  ::chmod(target.c_str(), 0755);
  fs::create_directory_symlink(target, own);
  EXPECT_TRUE(make_own_folder(own));
  EXPECT_EQ(mode_of(target), 0755u);
  // A relative path would depend on the current directory.
  EXPECT_FALSE(make_own_folder("relative/com.pagelin.desktop"));
  const fs::path file = dir.path() / "file";
  { std::ofstream(file) << "x"; }
  // The parent is a regular file, so no folder can be made below it and the call must report
  // failure.
  EXPECT_FALSE(make_own_folder(file / "com.pagelin.desktop"));
}

}  // namespace
}  // namespace pln
