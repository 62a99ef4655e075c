// What a series offers for sending and how a pick becomes single files: volumes and chapters listed,
// chapter folders packed into stored CBZs in a private staging folder or made as they are sent, and the
// failures of a stale pick.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/testing/scoped_env.hpp"
#include "share/sending.hpp"
#include "share/server.hpp"

namespace pln {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

using testing::write_file;

// Returns what the command writes to standard output. Errors are included only if the command
// itself adds 2>&1, and the exit status is dropped, so callers have to judge by the text.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// Joins kind and name in list order, so one comparison checks the kinds, the names and the sorting
// together, and a mismatch prints both lists.
std::vector<std::string> names(const std::vector<SendItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.kind + ":" + i.name);
  return out;
}

TEST(ShareSending, SeriesItemsListVolumesThenChapters) {
  TempDir dir;
  const fs::path series = dir.path() / "Series";
  // Volume 2 is written first and its name starts with a capital. In plain byte order "Series
  // v02.cbz" would come before "series v01.CBZ", so the expected list holds only if sorting
  // ignores case. The upper-case extension has to be recognised too.
  write_file(series / "volumes cbz" / "Series v02.cbz", "22");
  write_file(series / "volumes cbz" / "series v01.CBZ", "1");
  // This volume does not appear in the expected list, while both files under "volumes cbz" do.
  write_file(series / "volumes epub" / "Series v03.epub", "333");
  // The three files here hold 5 + 2 + 1 bytes, which is the 8 expected for the chapter. Thumbs.db
  // and the dotfile count towards this estimate although packing leaves them out.
  write_file(series / "Ch 5" / "1.jpg", "12345");
  write_file(series / "Ch 5" / "Thumbs.db", "xx");
  write_file(series / "Ch 5" / ".hidden", "y");
  auto items = share_series_items(series, "The Series");
  EXPECT_EQ(names(items),
            (std::vector<std::string>{"volume:series v01.CBZ", "volume:Series v02.cbz", "chapter:Ch 5.cbz"}));
  // Stops the test on a wrong count, since the lines below index into the list.
  ASSERT_EQ(items.size(), 3u);
  // The label is the file name without its extension, in its original case.
  EXPECT_EQ(items[0].label, "series v01");
  EXPECT_EQ(items[0].series, "The Series");
  EXPECT_EQ(items[1].size, 2u);
  EXPECT_EQ(items[2].size, 8u);  // every direct entry counts before packing
  EXPECT_EQ(items[2].label, "Ch 5");

  // Chapter archives keep their names and sizes.
  write_file(dir.path() / "Archives" / "Ch 6.cbz", "abcdef");
  auto archives = share_series_items(dir.path() / "Archives", "A");
  ASSERT_EQ(names(archives), std::vector<std::string>{"chapter:Ch 6.cbz"});
  EXPECT_EQ(archives[0].size, 6u);

  // Volumes lying in the series folder beside chapter archives are listed once, as volumes.
  const fs::path flat = dir.path() / "Flat";
  // Only one of the two names carries a volume number, yet both are expected as volumes.
  // "extra.cbr" comes first because case is ignored; by bytes, the capital F would win.
  write_file(flat / "Flat Vol. 1.cbz", "1");
  write_file(flat / "extra.cbr", "2");
  EXPECT_EQ(names(share_series_items(flat, "Flat")),
            (std::vector<std::string>{"volume:extra.cbr", "volume:Flat Vol. 1.cbz"}));
  // Loose images make no chapter; an unreadable folder gives nothing.
  write_file(dir.path() / "Loose" / "001.jpg", "1");
  EXPECT_TRUE(share_series_items(dir.path() / "Loose", "Loose").empty());
  EXPECT_TRUE(share_series_items(dir.path() / "missing", "x").empty());
}

TEST(ShareSending, PreparingPacksChapterFoldersPrivately) {
  TempDir dir, runtime;
  ::chmod(runtime.path().c_str(), 0700);
  // Staging folders are created below XDG_RUNTIME_DIR, so pointing it at a temporary folder keeps
  // the test out of the user's real one.
  ScopedEnv env("XDG_RUNTIME_DIR", runtime.path().string());
  const fs::path ch5 = dir.path() / "Ch 5";
  // Names chosen to tell the orders apart: by number the pages would run 1, 2, 10, but the archive
  // is expected to hold 1.JPG, 10.jpg, 2.jpg, since "." sorts before "0" and "1" before "2".
  for (auto page : {"1.JPG", "10.jpg", "2.jpg"}) write_file(ch5 / page, std::string("page ") + page);
  write_file(ch5 / "Thumbs.db", "x");
  write_file(ch5 / ".hidden.jpg", "x");
  write_file(ch5 / "ComicInfo.xml", "<ComicInfo/>");
  // A folder whose name is only dots and which holds no direct file, just a subfolder. It still
  // has to give an archive with a usable name.
  fs::create_directories(dir.path() / "..." / "sub");
  write_file(dir.path() / "..extra.cbz", "volume bytes");
  fs::create_directories(dir.path() / "empty");

  // The sizes are deliberately not the real ones, such as 99 for "Ch 5", so the size check below
  // passes only if preparing measures the finished archive.
  const std::vector<SendItem> picked{
      {(dir.path() / "..extra.cbz").string(), "S", "volume", "..extra.cbz", "extra", 1},
      {ch5.string(), "S", "chapter", "Ch 5.cbz", "Ch 5", 99},
      {(dir.path() / "...").string(), "S", "chapter", "....cbz", "dots", 0},
      {(dir.path() / "empty").string(), "S", "chapter", "empty.cbz", "empty", 0},
  };
  auto prepared = prepare_send_items("0123456789abcdef", picked);
  ASSERT_TRUE(prepared) << prepared.error();
  ASSERT_TRUE(prepared->staging);
  // The folder is named after the transfer id given as the first argument, under a base shared by
  // all transfers.
  EXPECT_EQ(*prepared->staging, runtime.path() / "pagelin-share" / "0123456789abcdef");
  struct stat st {};
  ASSERT_EQ(::stat(prepared->staging->c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: owner only.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Leading dots are removed, so "..extra.cbz" becomes "extra.cbz". "....cbz" has nothing but dots
  // before its extension and falls back to "chapter.cbz". The order of the pick is kept.
  EXPECT_EQ(names(prepared->items), (std::vector<std::string>{"volume:extra.cbz", "chapter:Ch 5.cbz",
                                                              "chapter:chapter.cbz", "chapter:empty.cbz"}));
  const fs::path packed = prepared->items[1].path;
  // The number is the item's zero-based place in the whole pick, volumes included, so two chapters
  // with the same name get different files. It appears only in the path; the name to be sent stays
  // "Ch 5.cbz".
  EXPECT_EQ(packed, *prepared->staging / "1-Ch 5.cbz");
  EXPECT_EQ(prepared->items[1].size, fs::file_size(packed));
  EXPECT_EQ(prepared->items[1].label, "Ch 5");
  // The quotes are needed because the packed file's name contains a space.
  const std::string listing = run("zipinfo '" + packed.string() + "' 2>&1");
  // Stored, 1980-01-01 00:00, rw-r--r--, in lower-cased byte order, no dotfiles or Thumbs.db.
  std::vector<std::string> entries;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("-rw-r--r--")) {
      EXPECT_NE(line.find(" stor 80-Jan-01 00:00 "), std::string::npos) << line;
      // Takes the text after the last space as the entry name, which works only while the page
      // names in this test contain no spaces.
      entries.push_back(line.substr(line.rfind(' ') + 1));
    }
  EXPECT_EQ(entries, (std::vector<std::string>{"1.JPG", "10.jpg", "2.jpg", "ComicInfo.xml"})) << listing;
  EXPECT_NE(run("unzip -tq '" + (*prepared->staging / "3-empty.cbz").string() + "' 2>&1").find("empty"),
            std::string::npos);

  // Files only: no staging folder.
  auto plain = prepare_send_items("1111111111111111", {picked[0]});
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->staging);
}

// A push makes the same archive as it sends it, and stages nothing.
TEST(ShareSending, StreamedChapterFoldersAreTheArchivesStagedOnesWouldBe) {
  TempDir dir, runtime;
  ::chmod(runtime.path().c_str(), 0700);
  ScopedEnv env("XDG_RUNTIME_DIR", runtime.path().string());
  const fs::path ch = dir.path() / "Ch 7";
  // Larger than the 100,000-byte buffer used below, so this page has to be carried across several
  // reads.
  write_file(ch / "2.jpg", std::string(300'000, 'p'));
  write_file(ch / "1.jpg", "page one");
  write_file(ch / ".hidden.jpg", "x");
  write_file(dir.path() / "v1.cbz", "volume bytes");
  const std::vector<SendItem> picked{{(dir.path() / "v1.cbz").string(), "S", "volume", "v1.cbz", "v1", 0},
                                     {ch.string(), "S", "chapter", "Ch 7.cbz", "Ch 7", 1}};
  // The same pick is prepared twice under different ids, so the staged run's folder can't be
  // mistaken for one made by the streamed run.
  auto staged = prepare_send_items("4444444444444444", picked, ChapterFolders::Staged);
  ASSERT_TRUE(staged) << staged.error();
  auto streamed = prepare_send_items("5555555555555555", picked, ChapterFolders::Streamed);
  ASSERT_TRUE(streamed) << streamed.error();
  EXPECT_FALSE(streamed->staging);
  EXPECT_FALSE(fs::exists(runtime.path() / "pagelin-share" / "5555555555555555"));
  // The folders list runs parallel to the items: an empty slot for the volume, which is sent as it
  // is, and a filled one for the chapter folder.
  ASSERT_EQ(streamed->folders.size(), 2u);
  EXPECT_FALSE(streamed->folders[0]);
  ASSERT_TRUE(streamed->folders[1]);
  EXPECT_EQ(names(streamed->items), names(staged->items));
  // A streamed chapter keeps the source folder as its path, where a staged one points to the
  // packed file.
  EXPECT_EQ(streamed->items[1].path, ch.string());
  const std::string archive = testing::read_file(staged->items[1].path);
  // The exact archive size is known before a single byte has been read from the reader.
  EXPECT_EQ(streamed->items[1].size, archive.size());
  FolderZipReader reader(*streamed->folders[1]);
  std::string sent, piece(100'000, '\0');
  // Each read gives the number of bytes placed in the buffer, and zero at the end. A failed read
  // also ends the loop, and the comparison below then reports the incomplete archive.
  while (auto n = reader.read(piece)) {
    if (*n == 0) break;
    sent.append(piece.data(), *n);
  }
  // Compared as a plain condition, so that a mismatch doesn't print two strings of about 300 kB
  // each.
  EXPECT_TRUE(sent == archive);
  fs::remove_all(*staged->staging);
}

TEST(ShareSending, StalePicksFail) {
  TempDir dir, runtime;
  ::chmod(runtime.path().c_str(), 0700);
  ScopedEnv env("XDG_RUNTIME_DIR", runtime.path().string());
  write_file(dir.path() / "Ch 1" / "1.jpg", "x");
  write_file(dir.path() / "v1.cbz", "x");
  // A valid chapter, placed first in every pick below, so that there is already a packed archive
  // to clean up when the second item fails.
  const SendItem chapter{(dir.path() / "Ch 1").string(), "S", "chapter", "Ch 1.cbz", "", 0};
  const struct {
    SendItem item;
    std::string error;
  } cases[] = {
      {{(dir.path() / "gone.cbz").string(), "S", "volume", "gone.cbz", "", 0},
       "\u201cgone.cbz\u201d is no longer on disk. Re-scan the series, then pick it again."},
      {{(dir.path() / "v1.cbz").string(), "S", "volume", "...", "", 0}, "Bad file name: ..."},
  };
  // In the first case the file is missing. In the second it exists, and the name made only of dots
  // is what fails. Either one fails the whole pick, and the message quotes the item's name, not
  // its path.
  for (const auto& c : cases) {
    auto prepared = prepare_send_items("2222222222222222", {chapter, c.item});
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error(), c.error);
    // The chapter packed before the failure is gone with its staging folder.
    EXPECT_FALSE(fs::exists(runtime.path() / "pagelin-share" / "2222222222222222"));
  }
  // A base that is a link is not used: a fresh private folder is made instead.
  fs::remove_all(runtime.path() / "pagelin-share");
  TempDir elsewhere;
  fs::create_directory_symlink(elsewhere.path(), runtime.path() / "pagelin-share");
  auto prepared = prepare_send_items("3333333333333333", {chapter});
  ASSERT_TRUE(prepared) << prepared.error();
  // The replacement lies outside the runtime folder altogether, and the empty link target checked
  // next shows that nothing was written through the link.
  EXPECT_FALSE(prepared->staging->string().starts_with(runtime.path().string()));
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
  // This staging folder is not inside the test's runtime folder, so the test has to remove it
  // itself.
  fs::remove_all(*prepared->staging);
}

}  // namespace
}  // namespace pln
