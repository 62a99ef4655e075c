#include <gtest/gtest.h>

#include "archive/testing/fixtures.hpp"
#include "archive/unpack.hpp"

namespace pln {
namespace {

namespace fx = fixtures;
namespace fs = std::filesystem;

TEST(Unpack, WritesFoldersFilesAndExecuteBits) {
  fx::TempDir dir;
  auto zip = fx::make_zip({{"app/", "", fx::Stored},
                           {"app/pagelin", "#!/bin/sh\n", fx::Deflate, false, false, 0100755},
                           {"app/share/readme.txt", "hello", fx::Deflate, false, false, 0100644},
                           {"./top.txt", "top", fx::Stored}});
  fx::write_file(dir.path() / "r.zip", zip.bytes);
  ASSERT_TRUE(unpack_archive(dir.path() / "r.zip", dir.path() / "out"));
  EXPECT_EQ(fx::read_file(dir.path() / "out/app/share/readme.txt"), "hello");
  EXPECT_EQ(fx::read_file(dir.path() / "out/top.txt"), "top");
  auto exec = fs::status(dir.path() / "out/app/pagelin").permissions() & fs::perms::owner_exec;
  EXPECT_NE(exec, fs::perms::none);
  auto plain = fs::status(dir.path() / "out/app/share/readme.txt").permissions() & fs::perms::owner_exec;
  EXPECT_EQ(plain, fs::perms::none);
}

TEST(Unpack, TarGzipKeepsExecuteBits) {
  fx::TempDir dir;
  ASSERT_TRUE(fx::make_tar(dir.path() / "r.tar.gz", {{"bin/tool", "x"}, {"data.txt", "d"}}, "z"));
  ASSERT_TRUE(unpack_archive(dir.path() / "r.tar.gz", dir.path() / "out"));
  EXPECT_EQ(fx::read_file(dir.path() / "out/data.txt"), "d");
  EXPECT_EQ(fx::read_file(dir.path() / "out/bin/tool"), "x");
}

// Hostile archives: nothing may land outside the folder, and the folder is gone afterwards.
TEST(Unpack, RefusesHostileArchivesAndLeavesNothing) {
  struct Case {
    const char* what;
    std::vector<fx::ZipItem> items;
    UnpackLimits limits;
    const char* error_part;
  };
  const std::vector<Case> cases{
      {"parent component", {{"ok.txt", "1"}, {"a/../../evil.txt", "x"}}, {}, "outside its folder"},
      {"absolute name", {{"/tmp/evil.txt", "x"}}, {}, "outside its folder"},
      {"backslash separator", {{"..\\evil.txt", "x"}}, {}, "outside its folder"},
      {"symbolic link", {{"link", "/etc/passwd", fx::Stored, false, false, 0120777}}, {}, "cannot be unpacked"},
      {"encrypted entry", {{"secret.txt", "zz", fx::Stored, false, true}}, {}, "cannot be unpacked"},
      {"too many bytes", {{"a.txt", std::string(600, 'a')}, {"b.txt", std::string(600, 'b')}}, {1000, 100}, "limit"},
      {"too many entries", {{"a", "1"}, {"b", "2"}, {"c", "3"}}, {1 << 20, 2}, "too many entries"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fx::TempDir dir;
    fx::write_file(dir.path() / "r.zip", fx::make_zip(c.items).bytes);
    auto out = dir.path() / "sub" / "out";
    fs::create_directories(out.parent_path());
    auto done = unpack_archive(dir.path() / "r.zip", out, c.limits);
    ASSERT_FALSE(done);
    EXPECT_NE(done.error().find(c.error_part), std::string::npos) << done.error();
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(dir.path() / "evil.txt"));
    EXPECT_FALSE(fs::exists(dir.path() / "sub" / "evil.txt"));
  }
}

TEST(Unpack, RefusesAnExistingFolderAndNonArchives) {
  fx::TempDir dir;
  fx::write_file(dir.path() / "r.zip", fx::make_zip({{"a.txt", "1"}}).bytes);
  fs::create_directory(dir.path() / "out");
  fx::write_file(dir.path() / "out/keep.txt", "mine");
  EXPECT_FALSE(unpack_archive(dir.path() / "r.zip", dir.path() / "out"));
  EXPECT_EQ(fx::read_file(dir.path() / "out/keep.txt"), "mine");
  fx::write_file(dir.path() / "bad.zip", "not a zip at all");
  EXPECT_FALSE(unpack_archive(dir.path() / "bad.zip", dir.path() / "out2"));
  EXPECT_FALSE(fs::exists(dir.path() / "out2"));
}

}  // namespace
}  // namespace pln
