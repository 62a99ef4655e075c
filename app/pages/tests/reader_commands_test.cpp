// reader_page, reader_chapters and chapter_page_landscape as the reader view calls them.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "pages/commands.hpp"
#include "pages/page_edit_epoch.hpp"
#include "pages/reader_commands.hpp"
#include "pages/reader_url.hpp"

namespace pln {
namespace {

using namespace pages_test;
namespace ti = test_images;

// Calls the reader commands over series folders built in a temporary directory, partly by name
// with JSON arguments and partly as plain functions. Both ways go through one app, whose archive
// cache and page edit epoch the tests share. Results are compared as whole JSON dumps or exact
// error texts, so renaming a key, reordering fields or rewording a message breaks a test. The
// folders mix plain chapters, archives, damaged pages and empty places, to show which inputs are
// clamped, which are listed as they are and which fail.
class ReaderCommands : public ::testing::Test {
 protected:
  // The epoch has to be managed here because a test reaches it through page_edit_epoch(app). The
  // member initialisers run before this body, so the archive cache is already in place when the
  // commands are registered.
  ReaderCommands() : app(emitter, Folders{}) {
    register_pages_commands(app.commands());
    app.manage<PageEditEpoch>("PageEditEpoch");
  }
  Outcome run(std::string_view name, const Json& args) { return call(app, name, args); }

  TempDir dir;
  // Declared before app, whose constructor takes it.
  RecordingEmitter emitter;
  App app;
  // The initialiser needs a constructed app, so this member must stay below it. Direct calls use
  // this cache.
  ArchiveCache& archives = manage_archive_cache(app);
};

TEST_F(ReaderCommands, ReaderPageClampsAndReportsTheCounts) {
  const fs::path s = dir / "S";
  make_series(s, 2, 3);
  // The third chapter gets 20 pages, 000 to 019, while the other two have 3, so a count or a clamp
  // taken from the wrong chapter shows.
  for (unsigned p = 0; p < 20; ++p) put(s / "Chapter 3" / fmt::format("{:03}.png", p), marked_page(2, 0));
  const std::string path = s.string();

  // The chapter is clamped first, 99 to 2, and then the page against that chapter's own count,
  // 1000 to 19.
  Outcome out = run("reader_page", {{"path", path}, {"chapterIndex", 99}, {"pageIndex", 1000}});
  ASSERT_TRUE(out.ok) << out.value;
  EXPECT_EQ(out.value.dump(),
            fmt::format(R"({{"chapter_index":2,"chapter_label":"Chapter 3","page_index":19,"total_pages":20,)"
                        R"("total_chapters":3,"src":"{}"}})",
                        reader_url(0, path, 2, 19)));
  EXPECT_TRUE(out.value["src"].get<std::string>().ends_with("&c=2&pg=19"));

  // Indices in range come back unchanged: chapter 1 of three and page 2, the last of its three
  // pages.
  auto first = reader_page(archives, 0, path, 1, 2);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->chapter_index, 1u);
  EXPECT_EQ(first->page_index, 2u);
  EXPECT_EQ(first->total_pages, 3u);

  // Up to here the epoch was 0 and the URLs had no "e" part. Any other value is written between
  // path and chapter, so an edit changes the URL of the same page.
  page_edit_epoch(app).set(42);
  Outcome edited = run("reader_page", {{"path", path}, {"chapterIndex", 0}, {"pageIndex", 0}});
  ASSERT_TRUE(edited.ok) << edited.value;
  EXPECT_NE(edited.value["src"].get<std::string>().find("&e=42&c=0&pg=0"), std::string::npos);

  // The path is encoded exactly as sent, not normalised.
  EXPECT_EQ(reader_page(archives, 0, path + "/", 0, 0)->src, reader_url(0, path + "/", 0, 0));
}

TEST_F(ReaderCommands, ChaptersListTheirPageCountsAndFailuresAreWorded) {
  const fs::path s = dir / "S";
  make_series(s, 2, 3);
  put(s / "Chapter 1" / "004.jpg", "damaged");  // listed pages count whether or not they can be read
  const fs::path z = dir / "Z";                 // chapter archives, one without images
  put(z / "Chapter 1.cbz", fixtures::make_zip({{"1.png", marked_page(0, 0)}}).bytes);
  put(z / "Chapter 2.cbz", fixtures::make_zip({{"notes.txt", "no pages here"}}).bytes);
  put(dir / "Single.cbz", fixtures::make_zip({{"1.png", marked_page(0, 0)}}).bytes);
  fs::create_directories(dir / "Empty");

  Outcome chapters = run("reader_chapters", {{"path", s.string()}});
  ASSERT_TRUE(chapters.ok) << chapters.value;
  // The chapter number is a floating-point value, hence 1.0 in the dump, while index and count are
  // integers.
  EXPECT_EQ(chapters.value.dump(), R"([{"index":0,"label":"Chapter 1","page_count":4,"number":1.0},)"
                                   R"({"index":1,"label":"Chapter 2","page_count":3,"number":2.0}])");
  // An archive without images keeps its place in the list with a count of 0. Dropping it would
  // shift the indices of the chapters after it.
  auto listed = reader_chapters(archives, z.string());
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ(listed->at(1).page_count, 0u);
  put(dir / "N" / "Omake" / "1.png", marked_page(0, 0));  // a chapter its name gives no number
  Outcome unnumbered = run("reader_chapters", {{"path", (dir / "N").string()}});
  ASSERT_TRUE(unnumbered.ok) << unnumbered.value;
  EXPECT_EQ(unnumbered.value.dump(), R"([{"index":0,"label":"Omake","page_count":1,"number":null}])");
  // The label is taken from the listing, so the error text expected below does not depend on how
  // an archive's name becomes a label.
  const std::string empty_chapter = listed->at(1).label;
  // The damaged first page does not fail the command: it fails later, as an image.
  EXPECT_TRUE(reader_page(archives, 0, s.string(), 0, 3));

  const std::string archive = (dir / "Single.cbz").string(), empty = (dir / "Empty").string();
  const std::string missing = (dir / "missing").string();
  struct Case {
    std::string name;
    Json args;
    std::string error;
  };
  // reader_page clamps, so it fails only where there is nothing to clamp to: no folder, no chapter
  // or no page. chapter_page_landscape does not clamp: index 2 of a two-chapter series is out of
  // range, and so is index 0 of an empty folder. A negative index is refused as an argument
  // instead of becoming 0. The path with a null byte begins with the existing folder S, so code
  // that cut the string at that byte would succeed where an error is due.
  const std::vector<Case> cases = {
      {"reader_page",
       {{"path", z.string()}, {"chapterIndex", 1}, {"pageIndex", 0}},
       "No readable pages found in " + empty_chapter},
      {"reader_page", {{"path", empty}, {"chapterIndex", 0}, {"pageIndex", 0}}, "No chapters found in this folder"},
      {"reader_page", {{"path", archive}, {"chapterIndex", 0}, {"pageIndex", 0}}, "Not a folder: " + archive},
      {"reader_page", {{"path", ""}, {"chapterIndex", 0}, {"pageIndex", 0}}, "Not a folder: "},
      {"reader_chapters", {{"path", empty}}, "No chapters found in this folder"},
      {"reader_chapters", {{"path", missing}}, "Not a folder: " + missing},
      {"reader_chapters",
       {{"path", s.string() + std::string(1, '\0') + "x"}},
       "Not a folder: " + s.string() + std::string(1, '\0') + "x"},
      {"chapter_page_landscape", {{"path", s.string()}, {"chapterIndex", 2}}, "Chapter out of range"},
      {"chapter_page_landscape", {{"path", empty}, {"chapterIndex", 0}}, "Chapter out of range"},
      {"chapter_page_landscape", {{"path", archive}, {"chapterIndex", 0}}, "Not a folder: " + archive},
      {"reader_page",
       {{"path", s.string()}, {"chapterIndex", -1}, {"pageIndex", 0}},
       "invalid args `chapterIndex` for command `reader_page`: invalid value: integer `-1`, expected a non-negative "
       "integer"},
  };
  for (const auto& c : cases) {
    Outcome out = run(c.name, c.args);
    EXPECT_FALSE(out.ok) << c.name << " " << c.args;
    EXPECT_EQ(out.value, c.error) << c.name << " " << c.args;
  }
  // The chapter without images that made reader_page fail is an empty list here, not an error.
  EXPECT_EQ(run("chapter_page_landscape", {{"path", z.string()}, {"chapterIndex", 1}}).value, Json::array());
}

TEST_F(ReaderCommands, LandscapeComesFromImageHeaders) {
  const fs::path s = dir / "S";
  put(s / "Chapter 1" / "a.jpg", ti::jpeg(1200, 800));
  put(s / "Chapter 1" / "b.jpg", ti::jpeg(800, 1200));
  // A square page is not landscape: the width must exceed the height.
  put(s / "Chapter 1" / "c.jpg", ti::jpeg(1000, 1000));
  // The first 100 bytes of a wide JPEG. A size that cannot be read counts as not landscape and
  // does not fail the command.
  put(s / "Chapter 1" / "d.jpg", ti::jpeg(1200, 800).substr(0, 100));
  // A folder page is read in the format its extension names, an archive page in the format of its bytes.
  const std::string wide_png = ti::png(ti::pattern(300, 100));
  // The same wide PNG goes in under two names. Read as the JPEG its name claims, x.jpg gives no
  // size and so false, while y.png gives true.
  put(s / "Chapter 2" / "x.jpg", wide_png);
  put(s / "Chapter 2" / "y.png", wide_png);
  put(s / "Chapter 2" / "z.webp", ti::webp(ti::pattern(30, 10)));
  // The archive holds that PNG as x.jpg too, and here it counts as wide because the bytes decide.
  // The tall GIF and the junk entry give false, the BMP true.
  put(dir / "Z" / "Chapter 1.cbz", fixtures::make_zip({{"x.jpg", wide_png},
                                                       {"y.gif", ti::gif(10, 30)},
                                                       {"z.bmp", ti::bmp(ti::pattern(30, 10))},
                                                       {"zz.jpg", "junk"}})
                                       .bytes);
  Outcome out = run("chapter_page_landscape", {{"path", s.string()}, {"chapterIndex", 0}});
  ASSERT_TRUE(out.ok) << out.value;
  // One entry for each page in page order, so unreadable pages must keep their place for the
  // indices to match.
  EXPECT_EQ(out.value.dump(), "[true,false,false,false]");
  EXPECT_EQ(chapter_page_landscape(archives, s.string(), 1), (std::vector<bool>{false, true, true}));
  EXPECT_EQ(chapter_page_landscape(archives, (dir / "Z").string(), 0), (std::vector<bool>{true, false, true, false}));
}

}  // namespace
}  // namespace pln
