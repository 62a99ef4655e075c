#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>

#include "archive/archive.hpp"
#include "archive/archive_cache.hpp"
#include "archive/testing/fixtures.hpp"
#include "pages/page_access.hpp"

namespace pln {
namespace {

namespace fx = fixtures;
namespace fs = std::filesystem;

ChapterSource archive_chapter(fs::path path, std::optional<std::string> prefix = std::nullopt, bool takes_loose = false,
                              bool flat_prefix = false) {
  ChapterSource s;
  s.path = std::move(path);
  s.kind = ChapterKind::Archive;
  s.prefix = std::move(prefix);
  s.takes_loose = takes_loose;
  s.flat_prefix = flat_prefix;
  return s;
}

ChapterSource folder_chapter(fs::path path) {
  ChapterSource s;
  s.path = std::move(path);
  return s;
}

// The names the entries stand for: file names of folder pages, entry names otherwise.
std::vector<std::string> names(const std::vector<PageEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) {
    if (auto* f = std::get_if<PageFile>(&e)) out.push_back(f->path.filename().string());
    if (auto* z = std::get_if<PageZipEntry>(&e)) out.push_back("zip:" + z->name);
    if (auto* a = std::get_if<PageArchiveEntry>(&e)) out.push_back("arc:" + a->name);
  }
  return out;
}

TEST(EntryInChapter, FolderAndFlatLayouts) {
  struct Case {
    const char* name;
    std::optional<std::string> prefix;
    bool takes_loose, flat, belongs;
  };
  const Case cases[] = {
      {"anything/x.jpg", std::nullopt, false, false, true},
      // Folder layout, prefix "Ch 1".
      {"Ch 1/01.jpg", "Ch 1", false, false, true},
      {"Ch 10/01.jpg", "Ch 1", false, false, false},
      {"Ch 10/01.jpg", "Ch 1", true, false, false},
      {"Ch 1", "Ch 1", true, false, true},  // equal to the prefix: a loose root entry
      {"Ch 1", "Ch 1", false, false, false},
      {"!0000_cover.jpg", "Ch 1", false, false, false},
      {"!0000_cover.jpg", "Ch 1", true, false, true},
      {"Other/x.jpg", "Ch 1", true, false, false},
      // Flat layout, prefix "c001_".
      {"c001_p1.jpg", "c001_", false, true, true},
      {"c002_p1.jpg", "c001_", false, true, false},
      {"!0000_cover.jpg", "c001_", false, true, false},
      {"!0000_cover.jpg", "c001_", true, true, true},
      {"extra/x.jpg", "c001_", false, true, false},
      {"extra/x.jpg", "c001_", true, true, true},
      {"c001_/!0000_cover.png", "c001_", true, true, true},
      {"c001_p1.jpg", "c001_", true, true, true},
      {"!0000_cove", "!0000_cove", false, true, true},  // too short to be the cover
  };
  for (const auto& c : cases)
    EXPECT_EQ(entry_in_chapter(c.name, c.prefix, c.takes_loose, c.flat), c.belongs)
        << c.name << " prefix " << c.prefix.value_or("-") << " loose " << c.takes_loose << " flat " << c.flat;
}

class PageAccess : public ::testing::Test {
 protected:
  fs::path write(const std::string& name, const std::string& bytes) {
    auto p = dir / name;
    fs::create_directories(p.parent_path());
    fx::write_file(p, bytes);
    return p;
  }
  std::size_t extraction_folders() {
    std::error_code ec;
    std::size_t n = 0;
    for (fs::directory_iterator it(dir / "cache", ec); !ec && it != fs::directory_iterator(); it.increment(ec)) ++n;
    return n;
  }
  fx::TempDir dir;
  ArchiveCache archives{dir / "cache"};
  std::string png = fx::make_png(5, 5, 3);
};

TEST_F(PageAccess, FolderPagesInByteOrder) {
  for (auto name : {"10.jpg", "2.jpg", "1.png", "B.jpg", "a.jpg", "notes.txt", "bad\xff.jpg"})
    write(std::string("ch/") + name, name);
  fs::create_directories(dir / "ch" / "sub.jpg");
  fs::create_symlink(dir / "ch" / "2.jpg", dir / "ch" / "link.png");
  fs::create_symlink(dir / "nowhere", dir / "ch" / "dangling.png");
  auto source = folder_chapter(dir / "ch");
  auto pages = list_page_entries(archives, source);
  EXPECT_EQ(names(pages), (std::vector<std::string>{"1.png", "10.jpg", "2.jpg", "B.jpg", "a.jpg", "link.png"}));
  auto page = read_page(archives, source, pages[1]);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->name, "10.jpg");
  EXPECT_EQ(page->bytes, "10.jpg");
  EXPECT_EQ(read_page(archives, source, pages[5])->bytes, "2.jpg");
  EXPECT_FALSE(read_page(archives, source, PageFile{dir / "ch" / "missing.png"}));
  EXPECT_TRUE(list_page_entries(archives, folder_chapter(dir / "absent")).empty());

  ChapterSource loose = source;
  loose.kind = ChapterKind::Loose;
  EXPECT_EQ(list_page_entries(archives, loose), pages);
}

TEST_F(PageAccess, FolderPageLinksStayInsideTheSeries) {
  write("secret.png", "outside the library");
  write("lib/S/Ch 1/001.png", "one");
  write("lib/S/Ch 2/001.png", "other chapter");
  const fs::path ch = dir / "lib" / "S" / "Ch 1";
  fs::create_symlink("/etc/passwd", ch / "002.jpg");
  fs::create_symlink(dir / "secret.png", ch / "003.png");
  fs::create_symlink("../../../secret.png", ch / "004.png");
  fs::create_symlink("../Ch 2/001.png", ch / "005.png");  // a sibling chapter: still the series
  fs::create_symlink("001.png", ch / "006.png");
  auto source = folder_chapter(ch);
  auto pages = list_page_entries(archives, source);
  EXPECT_EQ(names(pages), (std::vector<std::string>{"001.png", "005.png", "006.png"}));
  EXPECT_EQ(read_page(archives, source, pages[1])->bytes, "other chapter");
  EXPECT_EQ(read_page(archives, source, pages[2])->bytes, "one");
  // A link listed inside and swapped for one that leaves before the read is no page either.
  fs::remove(ch / "006.png");
  fs::create_symlink("/etc/passwd", ch / "006.png");
  EXPECT_FALSE(read_page(archives, source, pages[2]));
  EXPECT_FALSE(read_page(archives, source, PageFile{ch / "002.jpg"}));

  // Loose pages: the series folder is the chapter.
  write("lib/L/001.png", "loose");
  fs::create_symlink(dir / "lib" / "S" / "Ch 1" / "001.png", dir / "lib" / "L" / "002.png");
  ChapterSource loose = folder_chapter(dir / "lib" / "L");
  loose.kind = ChapterKind::Loose;
  EXPECT_EQ(names(list_page_entries(archives, loose)), (std::vector<std::string>{"001.png"}));
}

TEST_F(PageAccess, ZipPagesByIndex) {
  auto zip =
      write("v.cbr",
            fx::make_zip({
                             {.name = "img/", .method = fx::Stored},
                             {.name = "img/02.JPG", .data = "two"},
                             {.name = "img/01.jpg", .data = png},
                             {.name = "notes.txt", .data = "x"},
                             {.name = "img/03.png", .data = png, .method = fx::Stored, .encrypted_flag = true},
                             {.name = "img/04.png", .data = "img/01.jpg", .method = fx::Stored, .unix_mode = 0120777},
                             {.name = "img/05.png", .data = png, .method = fx::Lzma},
                         })
                .bytes);
  auto source = archive_chapter(zip);  // named like a RAR, read as the ZIP it is
  auto pages = list_page_entries(archives, source);
  ASSERT_EQ(names(pages), (std::vector<std::string>{"zip:img/01.jpg", "zip:img/02.JPG"}));
  EXPECT_EQ(std::get<PageZipEntry>(pages[0]).index, 2u);
  auto page = read_page(archives, source, pages[0]);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->name, "01.jpg");
  EXPECT_EQ(page->bytes, png);

  auto cp = chapter_page(archives, source, 999);
  ASSERT_TRUE(cp);
  EXPECT_EQ(cp->page.bytes, "two");
  EXPECT_EQ(cp->total, 2u);
  EXPECT_EQ(chapter_page(archives, source, 0)->page.bytes, png);
}

TEST_F(PageAccess, VolumeChaptersByPrefix) {
  auto zip = write("vol.cbz", fx::make_zip({
                                               {.name = "Ch 10/01.jpg", .data = "c10"},
                                               {.name = "Ch 1/02.jpg", .data = "c1b"},
                                               {.name = "Ch 1/01.jpg", .data = "c1a"},
                                               {.name = "!0000_cover.jpg", .data = "cover"},
                                           })
                                  .bytes);
  EXPECT_EQ(names(list_page_entries(archives, archive_chapter(zip, "Ch 1"))),
            (std::vector<std::string>{"zip:Ch 1/01.jpg", "zip:Ch 1/02.jpg"}));
  EXPECT_EQ(names(list_page_entries(archives, archive_chapter(zip, "Ch 1", true))),
            (std::vector<std::string>{"zip:!0000_cover.jpg", "zip:Ch 1/01.jpg", "zip:Ch 1/02.jpg"}));
  EXPECT_TRUE(list_page_entries(archives, archive_chapter(zip, "Ch 2")).empty());
}

TEST_F(PageAccess, ZipWithoutStoredOrDeflatePagesFallsBackWhenWhole) {
  auto zip = write("lz.cbz", fx::make_zip({{.name = "2.png", .data = "two", .method = fx::Lzma},
                                           {.name = "1.png", .data = png, .method = fx::Bzip2}})
                                 .bytes);
  auto whole = archive_chapter(zip);
  auto pages = list_page_entries(archives, whole);
  EXPECT_EQ(names(pages), (std::vector<std::string>{"arc:1.png", "arc:2.png"}));
  EXPECT_EQ(read_page(archives, whole, pages[1])->bytes, "two");
  EXPECT_TRUE(list_page_entries(archives, archive_chapter(zip, "1")).empty());  // prefixed chapters need the ZIP road
}

TEST_F(PageAccess, UnreadableArchivesHaveNoPages) {
  auto cut = fx::make_zip({{.name = "1.png", .data = png}});
  auto cut_zip = write("cut.cbz", cut.bytes.substr(0, cut.central_directory + 8));
  auto bin = write("x.bin", fx::make_rar5({{"1.png", png}}));
  for (const auto& p : {cut_zip, bin, dir / "missing.cbz"}) {
    EXPECT_TRUE(list_page_entries(archives, archive_chapter(p)).empty()) << p;
    EXPECT_FALSE(chapter_page(archives, archive_chapter(p), 0)) << p;
  }
  // RAR data named ".cbz" is no damaged ZIP: it is read as what it holds.
  auto rar_as_zip = archive_chapter(write("rar.cbz", fx::make_rar5({{"1.png", png}})));
  ASSERT_EQ(list_page_entries(archives, rar_as_zip).size(), 1u);
  EXPECT_EQ(chapter_page(archives, rar_as_zip, 0)->page.bytes, png);
  // A page whose CRC fails is absent; its neighbours are fine.
  auto z = fx::make_zip({{.name = "1.png", .data = png, .method = fx::Stored}, {.name = "2.png", .data = "two"}});
  z.bytes[z.data_offsets[0] + 20] ^= 1;
  auto flipped = archive_chapter(write("flip.cbz", z.bytes));
  auto pages = list_page_entries(archives, flipped);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_FALSE(read_page(archives, flipped, pages[0]));
  EXPECT_FALSE(chapter_page(archives, flipped, 0));
  EXPECT_EQ(read_page(archives, flipped, pages[1])->bytes, "two");
}

TEST_F(PageAccess, ARewrittenZipDoesNotServeAnotherPage) {
  auto path =
      write("book.cbz", fx::make_zip({{.name = "1.png", .data = "one"}, {.name = "2.png", .data = "two"}}).bytes);
  auto source = archive_chapter(path);
  auto pages = list_page_entries(archives, source);
  write("book.cbz", fx::make_zip({{.name = "0.png", .data = "zero"}, {.name = "1.png", .data = "one"}}).bytes);
  EXPECT_FALSE(read_page(archives, source, pages[0]));  // index 0 now holds 0.png
  EXPECT_FALSE(read_page(archives, source, pages[1]));
}

// A page turn reads a stored or Deflate page at the offset kept with the list, so the list must be of the
// file as it is now: here a rewrite of the same size and modification time swaps the two pages' places in
// the file.
TEST_F(PageAccess, KeptPagesAreReadFromTheFileAsItIsNow) {
  for (auto method : {fx::Stored, fx::Deflate}) {
    auto book = [method](bool swapped) {
      std::vector<fx::ZipItem> items{{.name = "1.png", .data = "page one", .method = method},
                                     {.name = "2.png", .data = "page two", .method = method}};
      if (swapped) std::swap(items[0], items[1]);
      return fx::make_zip(items).bytes;
    };
    auto path = write(fmt::format("book{}.cbz", int(method)), book(false));
    auto source = archive_chapter(path);
    ASSERT_EQ(chapter_page(archives, source, 0)->page.bytes, "page one");
    const auto written = fs::last_write_time(path);
    write(path.filename().string(), book(true));
    fs::last_write_time(path, written);
    for (int i = 0; i < 2; ++i) {
      auto page = chapter_page(archives, source, i);
      ASSERT_TRUE(page) << i;
      EXPECT_EQ(page->page.bytes, i == 0 ? "page one" : "page two");
      auto pages = list_page_entries(archives, source);
      EXPECT_EQ(read_page(archives, source, pages[i])->bytes, i == 0 ? "page one" : "page two");
    }
  }
}

TEST_F(PageAccess, RarPagesStreamThenComeFromTheExtractionCache) {
  std::vector<fx::NamedBytes> items;
  for (int i = 6; i >= 1; --i) items.push_back({"p" + std::to_string(i) + ".png", "page " + std::to_string(i)});
  items.push_back({"info.txt", "x"});
  auto source = archive_chapter(write("v.cbr", fx::make_rar4(items)));
  auto pages = list_page_entries(archives, source);
  ASSERT_EQ(names(pages), (std::vector<std::string>{"arc:p1.png", "arc:p2.png", "arc:p3.png", "arc:p4.png",
                                                    "arc:p5.png", "arc:p6.png"}));
  auto walks = archives.extraction_walks();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(read_page(archives, source, pages[i])->bytes, "page " + std::to_string(i + 1));
  EXPECT_EQ(extraction_folders(), 0u);  // the first three pages never extract

  auto fourth = read_page(archives, source, pages[3]);
  ASSERT_TRUE(fourth);
  EXPECT_EQ(fourth->bytes, "page 4");
  EXPECT_EQ(fourth->name, "p4.png");
  EXPECT_EQ(extraction_folders(), 1u);
  EXPECT_EQ(archives.extraction_walks(), walks + 1);
  for (int i = 4; i < 6; ++i) EXPECT_EQ(read_page(archives, source, pages[i])->bytes, "page " + std::to_string(i + 1));
  EXPECT_EQ(archives.extraction_walks(), walks + 1);

  // An extracted file that went missing is streamed instead.
  for (const auto& folder : fs::directory_iterator(dir / "cache")) fs::remove(folder.path() / "00005.png");
  EXPECT_EQ(read_page(archives, source, pages[5])->bytes, "page 6");
  EXPECT_FALSE(read_page(archives, source, PageArchiveEntry{"p9.png"}));
}

TEST_F(PageAccess, DuplicateRarNamesGiveTheFirstEntry) {
  auto source = archive_chapter(
      write("dup.cbr",
            fx::make_rar5({{"a.png", "1"}, {"b.png", "2"}, {"c.png", "3"}, {"x.png", "first"}, {"x.png", "second"}})));
  auto pages = list_page_entries(archives, source);
  ASSERT_EQ(pages.size(), 5u);
  EXPECT_EQ(read_page(archives, source, pages[3])->bytes, "first");
  EXPECT_EQ(read_page(archives, source, pages[4])->bytes, "first");
}

TEST_F(PageAccess, SevenZipAndTarChapters) {
  auto items = fx::make_pages(5, 6, 6);
  ASSERT_TRUE(fx::make_7z(dir / "solid.7z", items, true));
  ASSERT_TRUE(fx::make_tar(dir / "t.tar.gz", items, "z"));
  // A common mislabel: 7z data named as a RAR chapter is read by what it holds.
  ASSERT_TRUE(fx::make_7z(dir / "Chapter 2.cbr", items, false));
  for (auto name : {"solid.7z", "t.tar.gz", "Chapter 2.cbr"}) {
    auto source = archive_chapter(dir / name);
    auto pages = list_page_entries(archives, source);
    ASSERT_EQ(pages.size(), 5u) << name;
    for (std::size_t i = 0; i < pages.size(); ++i)
      EXPECT_EQ(read_page(archives, source, pages[i])->bytes, items[i].data) << name;
    auto last = chapter_page(archives, source, 999);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->total, 5u);
    EXPECT_EQ(last->page.name, "page-004.png");
  }
  EXPECT_EQ(extraction_folders(), 3u);
}

// Solid archives that unpack far more than they weigh answer within the read budget, write nothing to the
// extraction cache, and a page found out of reach is refused again without a byte unpacked.
class SolidBombs : public PageAccess {
 protected:
  static constexpr std::uint64_t kMiB = 1ull << 20;
  // An upper limit and a read budget a test can pass cheaply; the program's are gigabytes.
  ArchiveCache budgeted{dir / "cache", ArchiveCacheLimits{16 * kMiB, 12 * kMiB, 8 * kMiB}};
  std::uint64_t cache_bytes() { return archive_cache_bytes(dir / "cache"); }
};

TEST_F(SolidBombs, FortyZeroPages) {
  std::vector<fx::NamedBytes> zeros;
  for (int i = 0; i < 40; ++i) zeros.push_back({fmt::format("zero-{:02}.png", i), std::string(kMiB, '\0')});
  const fs::path path = dir / "bomb.cb7";
  ASSERT_TRUE(fx::make_7z(path, zeros, true));
  ASSERT_LT(fs::file_size(path), 100'000u);
  auto source = archive_chapter(path);
  auto pages = list_page_entries(budgeted, source);
  ASSERT_EQ(pages.size(), 40u);
  EXPECT_EQ(budgeted.unpacked_bytes(), 0u) << "a listing unpacks nothing";

  // Four pages' worth to reach page 3: within the budget. Its images would pass the upper limit together,
  // so the archive is never extracted, and nothing is written.
  auto third = read_page(budgeted, source, pages[3]);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->bytes, zeros[3].data);
  EXPECT_EQ(budgeted.extraction_walks(), 0u);
  EXPECT_EQ(cache_bytes(), 0u);

  // Page 20 lies past the budget: refused before the entry that would pass it is unpacked.
  std::uint64_t before = budgeted.unpacked_bytes();
  EXPECT_FALSE(read_page(budgeted, source, pages[20]));
  EXPECT_LE(budgeted.unpacked_bytes() - before, 8 * kMiB);
  EXPECT_FALSE(chapter_page(budgeted, source, 20));  // the reader's road, thumbnails included
  before = budgeted.unpacked_bytes();
  // The walk stopped at page 8: nothing from there on is in reach.
  for (int again : {20, 21, 39, 8}) EXPECT_FALSE(read_page(budgeted, source, pages[again])) << again;
  EXPECT_EQ(budgeted.unpacked_bytes(), before) << "remembered: nothing unpacked again";
  EXPECT_EQ(read_page(budgeted, source, pages[2])->bytes, zeros[2].data);  // what is in reach still reads
  EXPECT_EQ(cache_bytes(), 0u);

  // Another version of the file is judged afresh.
  fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5));
  before = budgeted.unpacked_bytes();
  EXPECT_FALSE(read_page(budgeted, source, pages[20]));
  EXPECT_GT(budgeted.unpacked_bytes(), before);
}

TEST_F(SolidBombs, AnEntryOverTheCapBeforeThePages) {
  // An early entry larger than any page may be (and than the budget): passing it over is refused from its
  // declared size, before it is unpacked; the page before it still reads.
  const std::string small = fx::make_png(6, 6, 1);
  const std::vector<fx::NamedBytes> items{{"00.png", small},
                                          {"01.png", std::string(kMaxEntryBytes + kMiB, '\0')},
                                          {"02.png", small},
                                          {"03.png", small},
                                          {"04.png", small}};
  const fs::path path = dir / "over.cb7";
  ASSERT_TRUE(fx::make_7z(path, items, true, 1));
  auto source = archive_chapter(path);
  auto pages = list_page_entries(budgeted, source);
  ASSERT_EQ(pages.size(), 4u) << "the entry over the cap is no page";
  for (std::size_t p = 1; p < pages.size(); ++p) {
    EXPECT_FALSE(read_page(budgeted, source, pages[p])) << p;
    EXPECT_LE(budgeted.unpacked_bytes(), 8 * kMiB) << p;
  }
  EXPECT_EQ(read_page(budgeted, source, pages[0])->bytes, small);
  EXPECT_EQ(cache_bytes(), 0u);
}

// An ordinary solid archive of hundreds of large pages reads whole with the program's own budget: listed,
// extracted once, every page byte for byte.
TEST_F(PageAccess, ASolidSevenZipOfThreeHundredPagesReadsWhole) {
  std::mt19937_64 random(3);
  std::vector<fx::NamedBytes> items;
  for (int i = 0; i < 300; ++i) {
    std::string bytes(400'000 + 97 * i, '\0');
    for (std::size_t k = 0; k + 8 <= bytes.size(); k += 8) {
      const std::uint64_t v = random();
      std::memcpy(bytes.data() + k, &v, 8);
    }
    items.push_back({fmt::format("{:03}.jpg", i), std::move(bytes)});
  }
  const fs::path path = dir / "long.cb7";
  ASSERT_TRUE(fx::make_7z(path, items, true, 1));
  auto source = archive_chapter(path);
  auto pages = list_page_entries(archives, source);
  ASSERT_EQ(pages.size(), 300u);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    auto page = read_page(archives, source, pages[i]);
    ASSERT_TRUE(page) << i;
    ASSERT_EQ(page->bytes, items[i].data) << i;
  }
  EXPECT_EQ(archives.extraction_walks(), 1u);
}

}  // namespace
}  // namespace pln
