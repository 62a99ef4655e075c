// Keeping a file that is about to be replaced: the kept copy holds the bytes it had, whatever is written
// later through any name.
#include "platform/durable_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "platform/read_file.hpp"
#include "platform/testing/scoped_env.hpp"

namespace pln {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary | std::ios::trunc) << text; }

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(KeepReplacedFile, TheKeptFileKeepsItsBytesThroughEveryName) {
  struct Case {
    const char* what;
    bool second_name;  // the file has another name, written through in place afterwards
  };
  for (const Case c : {Case{"one name", false}, Case{"a second name", true}}) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path original = dir / "Volume.cbz", other = dir / "Other.cbz", kept = dir / "kept";
    write(original, "old bytes");
    if (c.second_name) fs::create_hard_link(original, other);
    {
      auto file = ReadableFile::open(original);
      ASSERT_TRUE(file);
      ASSERT_TRUE(keep_replaced_file_synced(file->descriptor(), kept));
    }
    // The caller's replacement, then a writer through the other name.
    write(dir / "new", "new bytes");
    fs::rename(dir / "new", original);
    if (c.second_name) write(other, "changed through the other name");

    EXPECT_EQ(read(kept), "old bytes");
    EXPECT_EQ(read(original), "new bytes");
    struct stat st {};
    ASSERT_EQ(::stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u);
  }
}

TEST(KeepReplacedFile, AKeptNameThatExistsIsRefusedAndLeftAsItIs) {
  TempDir dir;
  write(dir / "Volume.cbz", "old bytes");
  write(dir / "kept", "already here");
  auto file = ReadableFile::open(dir / "Volume.cbz");
  ASSERT_TRUE(file);
  EXPECT_FALSE(keep_replaced_file_synced(file->descriptor(), dir / "kept"));
  EXPECT_EQ(read(dir / "kept"), "already here");
}

}  // namespace
}  // namespace pln
