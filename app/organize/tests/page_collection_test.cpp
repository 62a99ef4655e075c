/*
 * Checks how collect_volume_pages turns a list of chapters, folders or archives, into the named
 * pages of one volume. The helpers build ChapterSource values by hand, collected() runs a
 * collection that has to succeed, and names_of() reduces it to names, which show order, numbering
 * and what was left out. Failures are tested through collect_volume_pages itself, as the result
 * then carries an error instead of pages.
 */
#include <gtest/gtest.h>

#include "archive/testing/fixtures.hpp"
#include "organize/page_collection.hpp"

namespace pln {
namespace {

namespace fs = std::filesystem;
using namespace fixtures;

// The chapter number is 1.0 for all chapters made here, so the first part of a page name can only
// come from the place in the list. The file name serves as the title, which error texts begin
// with.
ChapterSource folder_chapter(const fs::path& path) {
  return {1.0, path.filename().string(), path, {}, false, false, ChapterKind::Folder};
}
// With a prefix the chapter is one folder inside the archive; without one it is the whole archive.
ChapterSource archive_chapter(const fs::path& path, std::optional<std::string> prefix = {}) {
  return {1.0, path.filename().string(), path, std::move(prefix), false, false, ChapterKind::Archive};
}

std::vector<std::string> names_of(const std::vector<VolumePage>& pages) {
  std::vector<std::string> out;
  for (const auto& p : pages) out.push_back(p.name);
  return out;
}

// The pages of a collection that must succeed.
std::vector<VolumePage> collected(const std::vector<ChapterSource>& chapters, const StepSink& step = {}) {
  // ASSERT macros need a function that returns void, so a failure is recorded here and an empty
  // list returned. Callers that index into the pages check the names or size first.
  auto pages = collect_volume_pages(chapters, step);
  EXPECT_TRUE(pages) << pages.error();
  return pages.value_or(std::vector<VolumePage>{});
}

TEST(PageCollection, FolderPagesInByteOrderWithoutOtherFiles) {
  TempDir dir;
  const fs::path ch = dir / "Series" / "Chapter 1";
  fs::create_directories(ch / "sub.jpg");
  for (auto name : {"10.jpg", "2.jpg", "1.JPG", "notes.txt", "cover"})
    write_file(ch / name, std::string("data of ") + name);
  // A link out of the series and a link loop are never followed.
  write_file(dir / "outside.jpg", "secret");
  fs::create_symlink(dir / "outside.jpg", ch / "0-out.jpg");
  fs::create_symlink(ch / "loop.jpg", ch / "loop.jpg");
  auto pages = collected({folder_chapter(ch)});
  // Byte order, not number order: "1.JPG" comes before "10.jpg" because a dot sorts below a zero,
  // and 2 follows 10. The folder sub.jpg is left out despite its name, and so is "cover", which
  // has no extension.
  ASSERT_EQ(names_of(pages), (std::vector<std::string>{"001_0001_1.JPG", "001_0002_10.jpg", "001_0003_2.jpg"}));
  EXPECT_EQ(pages[1].data, "data of 10.jpg");
}

TEST(PageCollection, NamesCountEveryChapterInOrder) {
  TempDir dir;
  std::vector<ChapterSource> chapters;
  for (auto [name, count] : {std::pair{"c1", 3}, {"c2", 1}, {"c3", 2}}) {
    const fs::path ch = dir / "S" / name;
    fs::create_directories(ch);
    for (int i = 0; i < count; ++i) write_file(ch / ("p" + std::to_string(i) + ".png"), "x");
    chapters.push_back(folder_chapter(ch));
  }
  std::vector<unsigned> steps;
  auto pages = collected(chapters, [&](unsigned s) { steps.push_back(s); });
  // The page number runs on across chapters, so the only page of c2 is 0004, while the first part
  // restarts nothing and simply counts chapters.
  EXPECT_EQ(names_of(pages), (std::vector<std::string>{"001_0001_p0.png", "001_0002_p1.png", "001_0003_p2.png",
                                                       "002_0004_p0.png", "003_0005_p0.png", "003_0006_p1.png"}));
  // One step per finished chapter, matching 5 + 25 * done / 3 in whole numbers: 13, 21, 30.
  EXPECT_EQ(steps, (std::vector<unsigned>{13, 21, 30}));
}

// A volume is never made without a chapter it was planned with: the first chapter that gives no page
// fails the collection, by name.
TEST(PageCollection, AChapterThatGivesNoPagesFailsTheVolumeByName) {
  TempDir dir;
  write_file(dir / "good" / "1.png", "x");
  fs::create_directories(dir / "empty");
  write_file(dir / "notes" / "read.me", "t");
  write_file(dir / "text.cbz", make_zip({{"a.txt", "t"}}).bytes);
  write_file(dir / "v.cbr", make_rar4({{"Ch 1/1.jpg", "x"}}));
  write_file(dir / "cut.cbr", "Rar!\x1a\x07");
  struct Case {
    ChapterSource chapter;
    const char* label;
  };
  const std::vector<Case> cases = {
      {folder_chapter(dir / "empty"), "empty"},
      {folder_chapter(dir / "notes"), "notes"},
      {folder_chapter(dir / "missing"), "missing"},
      {archive_chapter(dir / "text.cbz"), "text.cbz"},
      {archive_chapter(dir / "cut.cbr"), "cut.cbr"},
      // A chapter inside a volume archive that is not a ZIP archive.
      {archive_chapter(dir / "v.cbr", "Ch 1"), "v.cbr"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The good chapter comes first, so pages already collected must not turn into a shorter
    // volume.
    auto pages = collect_volume_pages({folder_chapter(dir / "good"), c.chapter}, {});
    ASSERT_FALSE(pages);
    EXPECT_EQ(pages.error(), chapter_without_pages(c.chapter));
    EXPECT_TRUE(pages.error().starts_with(std::string(c.label) + " gave no pages: ")) << pages.error();
  }
}

TEST(PageCollection, ArchiveChaptersOfEveryRoad) {
  TempDir dir;
  const auto png = make_png(2, 2, 1);
  // ZIP: sorted by full entry name; folders, links, damaged entries and non-images left out.
  std::vector<ZipItem> items = {{"p2.jpg", "two"},
                                {"p10.jpg", "ten", Stored},
                                {"__cover/x.png", png},
                                {"dir.jpg/", "", Stored},
                                {"link.jpg", "/etc/passwd", Stored, false, false, 0120777},
                                {"info.txt", "t"},
                                {"p3.jpg", "three", Stored}};
  // data_offsets follows the order of items, so index 6 is p3.jpg. That entry is stored
  // uncompressed, so the flipped byte changes the page itself and not a compressed stream.
  ZipBytes zip = make_zip(items);
  zip.bytes[zip.data_offsets[6]] ^= 0x55;  // p3.jpg's CRC no longer matches
  write_file(dir / "a.cbz", zip.bytes);
  // 7z: walked once, sorted by file name.
  ASSERT_TRUE(make_7z(dir / "b.7z", {{"x/b.png", "bee"}, {"x/a.png", "ay"}, {"read.me", "r"}}, false));
  // Read by what the file holds, not its name: 7z data and ZIP data named ".cbr".
  ASSERT_TRUE(make_7z(dir / "c.cbr", {{"c.png", "sea"}}, false));
  write_file(dir / "d.cbr", make_zip({{"d.png", "dee"}}).bytes);

  std::vector<unsigned> steps;
  auto pages = collected({archive_chapter(dir / "a.cbz"), archive_chapter(dir / "b.7z"), archive_chapter(dir / "c.cbr"),
                          archive_chapter(dir / "d.cbr")},
                         [&](unsigned s) { steps.push_back(s); });
  // In the ZIP "__cover/x.png" comes first because an underscore sorts below "p", and p10 comes
  // before p2 as in folders. Names keep only the last part of the entry path.
  ASSERT_EQ(names_of(pages),
            (std::vector<std::string>{"001_0001_x.png", "001_0002_p10.jpg", "001_0003_p2.jpg", "002_0004_a.png",
                                      "002_0005_b.png", "003_0006_c.png", "004_0007_d.png"}));
  EXPECT_EQ(pages[0].data, png);
  EXPECT_EQ(pages[4].data, "bee");
  EXPECT_EQ(pages[5].data, "sea");
  // However many chapters there are, collecting ends at step 30.
  EXPECT_EQ(steps.back(), 30u);
}

TEST(PageCollection, ChapterInsideAZipVolumeTakesItsPrefixOnly) {
  TempDir dir;
  write_file(dir / "v.cbz", make_zip({{"Ch 2/2.jpg", "b"}, {"Ch 1/1.jpg", "a"}, {"Ch 10/1.jpg", "c"}}).bytes);
  // "Ch 1" has to match as a whole folder name: as a mere start of the text it would also take in
  // "Ch 10/1.jpg".
  auto pages = collected({archive_chapter(dir / "v.cbz", "Ch 1")});
  EXPECT_EQ(names_of(pages), (std::vector<std::string>{"001_0001_1.jpg"}));
}

}  // namespace
}  // namespace pln
