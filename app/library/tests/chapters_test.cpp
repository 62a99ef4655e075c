// The chapter model and series analysis on fixture trees: one case per layout the listing must read.
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "library/chapters.hpp"
#include "library/listing_cache.hpp"

namespace pln {
namespace {

using namespace test;
namespace fs = std::filesystem;

// What a record shows, paths relative to the series folder.
std::string describe(const ChapterSource& c, const fs::path& series) {
  // The table is indexed by the numeric value of `kind`, so its order must match the order of the
  // enumerators. Reordering them would give wrong names here, and a new one would read past the
  // end.
  const char* kinds[] = {"Folder", "Archive", "Loose"};
  // A whole number prints without a fraction, 2.0 as "2" and 3.5 as "3.5"; a chapter without a
  // number prints "-".
  std::string out = fmt::format("{} | {} | {}", kinds[static_cast<int>(c.kind)], c.label,
                                c.number ? fmt::format("{}", *c.number) : "-");
  // The path is made relative by its text alone, without resolving links. A chapter reached
  // through a link therefore keeps the link's name, as in "Ch 2 loop/Ch 1", and the series folder
  // itself becomes ".".
  out += " | " + c.path.lexically_relative(series).string();
  // The quotes keep the exact prefix visible: a folder shows as 'Chapter 1', a flat name prefix as
  // '0001_' with its underscore.
  if (c.prefix) out += fmt::format(" | prefix '{}'{}", *c.prefix, c.flat_prefix ? " flat" : "");
  if (c.takes_loose) out += " | loose";
  return out;
}

// Keeps the order of the list, so comparing the result with the expected lines tests the sorting
// as well as the contents.
std::vector<std::string> describe(const std::vector<ChapterSource>& list, const fs::path& series) {
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(describe(c, series));
  return out;
}

using Lines = std::vector<std::string>;

struct Layout {
  std::string name;
  std::vector<std::string> tree;                                       // folders end in "/"
  std::vector<std::pair<std::string, std::vector<std::string>>> zips;  // archive path, entry names
  // The expected lines when `analyze_series` is called with true and with false as its second
  // argument.
  Lines with_volumes, without_volumes;
};

// Each case is built on disk and analysed twice, once for each value of the flag. Where both
// expected lists are equal, the flag must make no difference to that layout.
TEST(ChapterListing, Layouts) {
  // The flag matters where volumes and chapter folders compete. In the organised case the volume
  // holds chapters 1 to 8 and the folders run from 1 to 12: with volumes the list takes 1 to 8
  // from the archive, then folders 9 to 12 and Extras; without them it takes the 12 folders and
  // Extras. A volume present both in the series and in its volumes folder is listed once, from the
  // series. The number need not be the one in the label: after a whole Vol 2, "Chapter 1" of Vol 3
  // is expected as 2.
  const std::vector<Layout> layouts = {
      {"loose pages",
       {"p1.jpg", "p2.png", "notes.txt"},
       {},
       {"Loose | Chapter 1 | 1 | ."},
       {"Loose | Chapter 1 | 1 | ."}},
      {"chapter folders",
       {"Ch 10/1.jpg", "Ch 2/1.jpg", "Extras/1.jpg", "Ch 3/", ".thumbs/1.jpg", "chapters/Ch 1/1.jpg", "Ch \xFF/1.jpg"},
       {},
       {"Folder | Ch 2 | 2 | Ch 2", "Folder | Ch 10 | 10 | Ch 10", "Folder | Extras | - | Extras"},
       {"Folder | Ch 2 | 2 | Ch 2", "Folder | Ch 10 | 10 | Ch 10", "Folder | Extras | - | Extras"}},
      {"archives win over folders",
       {"A Vol 1.cbr", "Ch 1/1.jpg", "Ch 2/1.jpg", "cover.jpg"},
       {{"A Vol 2.cbz", {"001.jpg", "002.jpg"}}},
       {"Archive | A Vol 1.cbr | 1 | A Vol 1.cbr", "Archive | A Vol 2.cbz | 2 | A Vol 2.cbz"},
       {"Folder | Ch 1 | 1 | Ch 1", "Folder | Ch 2 | 2 | Ch 2"}},
      {"chapters inside a volume archive",
       {"Series Vol 2.cbr"},
       {{"Series Vol 3.cbz", {"Chapter 2/001.jpg", "Chapter 1/001.jpg", "Chapter 1/002.jpg"}}},
       {"Archive | Series Vol 2.cbr | 2 | Series Vol 2.cbr",
        "Archive | Vol 3 \u00B7 Chapter 1 | 2 | Series Vol 3.cbz | prefix 'Chapter 1'",
        "Archive | Vol 3 \u00B7 Chapter 2 | 3 | Series Vol 3.cbz | prefix 'Chapter 2'"},
       {"Archive | Series Vol 2.cbr | 2 | Series Vol 2.cbr",
        "Archive | Vol 3 \u00B7 Chapter 1 | 2 | Series Vol 3.cbz | prefix 'Chapter 1'",
        "Archive | Vol 3 \u00B7 Chapter 2 | 3 | Series Vol 3.cbz | prefix 'Chapter 2'"}},
      {"name prefixes, no number in the archive name",
       {},
       {{"Pack.cbz", {"0001_001.jpg", "0001_002.jpg", "0002_001.jpg", "!0000_cover.jpg"}}},
       {"Archive | Ch. 1 | 1 | Pack.cbz | prefix '0001_' flat | loose",
        "Archive | Ch. 2 | 2 | Pack.cbz | prefix '0002_' flat"},
       {"Archive | Ch. 1 | 1 | Pack.cbz | prefix '0001_' flat | loose",
        "Archive | Ch. 2 | 2 | Pack.cbz | prefix '0002_' flat"}},
      {"name prefixes, a number in the archive name",
       {},
       {{"Pack 5.cbz", {"0001_001.jpg", "0001_002.jpg", "0002_001.jpg"}}},
       {"Archive | Vol 5 \u00B7 Ch. 1 | 1 | Pack 5.cbz | prefix '0001_' flat",
        "Archive | Vol 5 \u00B7 Ch. 2 | 2 | Pack 5.cbz | prefix '0002_' flat"},
       {"Archive | Vol 5 \u00B7 Ch. 1 | 1 | Pack 5.cbz | prefix '0001_' flat",
        "Archive | Vol 5 \u00B7 Ch. 2 | 2 | Pack 5.cbz | prefix '0002_' flat"}},
      {"organised volumes first, then the chapters past them",
       {"Ch 1/1.jpg", "Ch 2/1.jpg", "Ch 3/1.jpg", "Ch 4/1.jpg", "Ch 5/1.jpg", "Ch 6/1.jpg", "Ch 7/1.jpg", "Ch 8/1.jpg",
        "Ch 9/1.jpg", "Ch 10/1.jpg", "Ch 11/1.jpg", "Ch 12/1.jpg", "Extras/1.jpg"},
       {{"volumes cbz/S Vol 1.cbz", chapter_folder_entries("Chapter ", 1, 8)}},
       {"Archive | Vol 1 \u00B7 Chapter 1 | 1 | volumes cbz/S Vol 1.cbz | prefix 'Chapter 1'",
        "Archive | Vol 1 \u00B7 Chapter 2 | 2 | volumes cbz/S Vol 1.cbz | prefix 'Chapter 2'",
        "Archive | Vol 1 \u00B7 Chapter 3 | 3 | volumes cbz/S Vol 1.cbz | prefix 'Chapter 3'",
        "Archive | Vol 1 \u00B7 Chapter 4 | 4 | volumes cbz/S Vol 1.cbz | prefix 'Chapter 4'",
        "Archive | Vol 1 \u00B7 Chapter 5 | 5 | volumes cbz/S Vol 1.cbz | prefix 'Chapter 5'",
        "Archive | Vol 1 \u00B7 Chapter 6 | 6 | volumes cbz/S Vol 1.cbz | prefix 'Chapter 6'",
        "Archive | Vol 1 \u00B7 Chapter 7 | 7 | volumes cbz/S Vol 1.cbz | prefix 'Chapter 7'",
        "Archive | Vol 1 \u00B7 Chapter 8 | 8 | volumes cbz/S Vol 1.cbz | prefix 'Chapter 8'",
        "Folder | Ch 9 | 9 | Ch 9", "Folder | Ch 10 | 10 | Ch 10", "Folder | Ch 11 | 11 | Ch 11",
        "Folder | Ch 12 | 12 | Ch 12", "Folder | Extras | - | Extras"},
       {"Folder | Ch 1 | 1 | Ch 1", "Folder | Ch 2 | 2 | Ch 2", "Folder | Ch 3 | 3 | Ch 3", "Folder | Ch 4 | 4 | Ch 4",
        "Folder | Ch 5 | 5 | Ch 5", "Folder | Ch 6 | 6 | Ch 6", "Folder | Ch 7 | 7 | Ch 7", "Folder | Ch 8 | 8 | Ch 8",
        "Folder | Ch 9 | 9 | Ch 9", "Folder | Ch 10 | 10 | Ch 10", "Folder | Ch 11 | 11 | Ch 11",
        "Folder | Ch 12 | 12 | Ch 12", "Folder | Extras | - | Extras"}},
      {"only PDF volumes", {"volumes pdf/S Vol 1.pdf", "volumes pdf/S Vol 2.pdf"}, {}, {}, {}},
      {"own volume once, the others from the volumes folder",
       {},
       {{"S Vol 1.cbz", {"1.jpg"}}, {"volumes cbz/S Vol 1.cbz", {"1.jpg"}}, {"volumes cbz/S Vol 2.cbz", {"1.jpg"}}},
       {"Archive | S Vol 1.cbz | 1 | S Vol 1.cbz", "Archive | S Vol 2.cbz | 2 | volumes cbz/S Vol 2.cbz"},
       {"Archive | S Vol 1.cbz | 1 | S Vol 1.cbz"}},
      {"volume folder only",
       {"volumes/S v2.cbr", "volumes/S v1.cbr", "volumes/Bonus.epub"},
       {},
       {"Archive | S v1.cbr | 1 | volumes/S v1.cbr", "Archive | S v2.cbr | 2 | volumes/S v2.cbr"},
       {"Archive | S v1.cbr | 1 | volumes/S v1.cbr", "Archive | S v2.cbr | 2 | volumes/S v2.cbr"}},
      {"raw chapters folder",
       {"chapters/Ch 2/1.jpg", "chapters/Ch 1/1.jpg"},
       {},
       {"Folder | Ch 1 | 1 | chapters/Ch 1", "Folder | Ch 2 | 2 | chapters/Ch 2"},
       {"Folder | Ch 1 | 1 | chapters/Ch 1", "Folder | Ch 2 | 2 | chapters/Ch 2"}},
      {"group folders",
       {"Vol 2/Ch 3/1.jpg", "Vol 1/Ch 2/1.jpg", "Vol 1/Ch 1/1.jpg", "Vol 1/Ch 10/1.jpg"},
       {},
       {"Folder | Ch 1 | 1 | Vol 1/Ch 1", "Folder | Ch 2 | 2 | Vol 1/Ch 2", "Folder | Ch 3 | 3 | Vol 2/Ch 3",
        "Folder | Ch 10 | 10 | Vol 1/Ch 10"},
       {"Folder | Ch 1 | 1 | Vol 1/Ch 1", "Folder | Ch 2 | 2 | Vol 1/Ch 2", "Folder | Ch 3 | 3 | Vol 2/Ch 3",
        "Folder | Ch 10 | 10 | Vol 1/Ch 10"}},
      {"damaged and mislabelled archives are whole chapters",
       {"Ch 1.cbz", "Ch 2.zip", "Ch 3.7z", "Ch 3.5.7z", "Ch 5.cb7"},
       {{"Ch 4.cbr", {"a/1.jpg", "b/1.jpg"}}},
       {"Archive | Ch 1.cbz | 1 | Ch 1.cbz", "Archive | Ch 2.zip | 2 | Ch 2.zip", "Archive | Ch 3.7z | 3 | Ch 3.7z",
        "Archive | Ch 3.5.7z | 3.5 | Ch 3.5.7z", "Archive | Ch 4.cbr | 4 | Ch 4.cbr",
        "Archive | Ch 5.cb7 | 5 | Ch 5.cb7"},
       {"Archive | Ch 1.cbz | 1 | Ch 1.cbz", "Archive | Ch 2.zip | 2 | Ch 2.zip", "Archive | Ch 3.7z | 3 | Ch 3.7z",
        "Archive | Ch 3.5.7z | 3.5 | Ch 3.5.7z", "Archive | Ch 4.cbr | 4 | Ch 4.cbr",
        "Archive | Ch 5.cb7 | 5 | Ch 5.cb7"}},
  };
  for (const auto& layout : layouts) {
    // A fresh directory for each case keeps the files of one layout out of the next.
    TempDir d;
    const fs::path series = d / "Series";
    // Files made here hold the single byte "x", so an archive name in `tree` stands for a file
    // that cannot be read as an archive. Those that must open come from `zips`.
    make_tree(series, layout.tree);
    for (const auto& [name, entries] : layout.zips) write_zip(series / name, entries);
    EXPECT_EQ(describe(analyze_series(series, true), series), layout.with_volumes) << layout.name;
    EXPECT_EQ(describe(analyze_series(series, false), series), layout.without_volumes) << layout.name;
  }
}

TEST(ChapterListing, LinksAndOddNames) {
  TempDir d;
  const fs::path series = d / "Series";
  // The byte 0xFF never occurs in valid UTF-8. Neither the folder nor the archive with such a name
  // may show up in the lists expected below.
  make_tree(series, {"Ch 1/1.jpg", "Ch \xFF/1.jpg", "bad \xFF.cbz"});
  fs::create_directory_symlink(series, series / "Ch 2 loop");  // a link back to the series itself
  fs::create_symlink(d / "missing", series / "Ch 3 dangling");
  // The link holds a chapter folder, so it reads as the one group of a nested layout; the walk ends.
  EXPECT_EQ(describe(analyze_series(series, true), series),
            (Lines{"Folder | Ch 1 | 1 | Ch 2 loop/Ch 1", "Folder | Ch 2 loop | 2 | Ch 2 loop/Ch 2 loop"}));
  // Removing a symbolic link deletes the link and leaves the series it points to untouched.
  fs::remove(series / "Ch 2 loop");
  fs::remove(series / "bad \xFF.cbz");
  // The way back to the series now starts inside a chapter rather than beside it. The chapter must
  // still be listed once, as an ordinary folder, and the dangling link from before must still add
  // nothing.
  fs::create_directory_symlink(series, series / "Ch 1" / "loop");
  EXPECT_EQ(describe(analyze_series(series, true), series), (Lines{"Folder | Ch 1 | 1 | Ch 1"}));
  // A folder that does not exist gives an empty model, not an error.
  EXPECT_EQ(describe(chapter_model(d / "missing", std::nullopt), series), Lines{});
  ListingCache cache;
  // The cache also answers with an empty list, never a null one, whether the path names a file or
  // nothing at all.
  EXPECT_TRUE(cache.list(series / "Ch 1" / "1.jpg")->empty());
  EXPECT_TRUE(cache.list(d / "missing")->empty());
}

TEST(ChapterListing, ShallowModeLeavesArchivesClosed) {
  TempDir d;
  const fs::path series = d / "Series";
  // Three chapter folders, "Ch 1" to "Ch 3", which would be split into chapters if the archive
  // were opened. In shallow mode it has to stay one entry labelled with its file name.
  write_zip(series / "S Vol 1.cbz", chapter_folder_entries("Ch ", 1, 3));
  test::write_file(series / "S Vol 2.cbr");
  auto shallow = analyze_series(series, true, {.shallow = true});
  EXPECT_EQ(describe(shallow.chapters, series),
            (Lines{"Archive | S Vol 1.cbz | 1 | S Vol 1.cbz", "Archive | S Vol 2.cbr | 2 | S Vol 2.cbr"}));
  // `pending` reports that the list may still change once the closed archive is read: here "S Vol
  // 1.cbz" counts as one chapter although it holds three.
  EXPECT_TRUE(shallow.pending);
  // With the CBZ gone only the CBR is left, and reading on could not split that one further.
  fs::remove(series / "S Vol 1.cbz");
  EXPECT_FALSE(analyze_series(series, true, {.shallow = true}).pending);  // a CBR is one chapter whatever it holds
}

}  // namespace
}  // namespace pln
