// Every example of the name rules and folder walks, one table per rule.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "fixture.hpp"
#include "library/folder_stamp.hpp"
#include "library/names.hpp"
#include "library/volume_files.hpp"
#include "library/walks.hpp"

namespace pln {
namespace {

using namespace test;
namespace fs = std::filesystem;
// An absent number is kept apart from 0, which is a real volume number: "Vol 0.cbz" gives 0 below,
// not its fallback.
constexpr std::optional<double> none = std::nullopt;

TEST(NameRules, NumbersFromNames) {
  struct Case {
    std::string text;
    std::optional<double> first, volume;
  };
  // Digits joined by points either make one number or none: "1.2.3" and "12..5" give nothing
  // instead of their leading part, while the single point at the end of "1." is dropped. A minus
  // sign is ignored, so "-7" is 7. "v2a" has a number but no volume, because a letter is stuck to
  // its digits. 400 nines exceed the range of a double and come out as infinity, not as a failure.
  const Case cases[] = {
      {"abc", none, none},
      {"007", 7, none},
      {"x1.5.y", 1.5, none},
      {"1.", 1, none},
      {"12..5", none, none},
      {"1.2.3", none, none},
      {"4..5", none, none},
      {"Ch.3", 3, none},
      {"Vol. 3.", 3, 3},
      {"Chapter 10.5 - x", 10.5, none},
      {"-7", 7, none},
      {"Series v01.cbz", 1, 1},
      {"Tomo 3", 3, 3},
      {"vol.12 ch 5", 12, 12},
      {"Vol 2 Vol 4", 2, 4},
      {"the end", none, none},
      {"Vol. 1.5", 1.5, 1},
      {"v2a", 2, none},
      {"Volume", none, none},
      {"t", none, none},
      {"Tome 2 Tomo 7", 2, 7},
      {"v 3x", 3, 3},
      {"vol x3", 3, 3},
      {"VOL07", 7, 7},
      {"\xC3\x9C"
       "ber v9",
       9, 9},
      {"Volume12", 12, 12},
      {"tomo5", 5, 5},
      // A file's extension is no token: "7z" after "Vol" declares nothing.
      {"Ch 12 Vol.7z", 12, none},
      {"Series Vol 3.7z", 3.7, 3},
      {"Vol 4.pdf", 4, 4},
      {std::string(400, '9'), std::numeric_limits<double>::infinity(), none},
  };
  // EXPECT lets the loop go on after a failed row, so one run names each text that breaks a rule.
  for (const auto& c : cases) {
    EXPECT_EQ(first_number(c.text), c.first) << c.text;
    EXPECT_EQ(parse_volume_number(c.text), c.volume) << c.text;
  }
}

// A marked volume number beats a bracketed one: "Series v3 (2019).cbz" is 3. A bracketed number
// replaces a 0 standing right before it, so "Series 0 (12).cbz" is 12, but with "(x)" in between
// the 0 stays.
TEST(NameRules, VolumeFileNumbers) {
  struct Case {
    std::string name;
    // Returned when the name holds no number, as in "Series.cbz" with 2. In rows whose name does
    // hold one it differs from the expected value, so falling back by mistake shows up.
    std::uint64_t fallback;
    double expected;
  };
  const Case cases[] = {
      {"Series 0 (12).cbz", 9, 12}, {"Series 0 (x) (12).cbz", 9, 0}, {"Series (x).cbz", 4, 4}, {"Series.cbz", 2, 2},
      {"Vol 0.cbz", 9, 0},          {"Series v3 (2019).cbz", 9, 3},  {"Pack 7.cbz", 1, 7},
  };
  for (const auto& c : cases) EXPECT_EQ(volume_file_number(c.name, c.fallback), c.expected) << c.name;
  // There is no fallback here: "Bonus.cbz" is left out, and three names give two numbers. "Tome 5"
  // counts without an extension.
  EXPECT_EQ(volume_numbers_of({"A v2.cbz", "Bonus.cbz", "Tome 5"}), (std::vector<double>{2, 5}));
}

TEST(NameRules, ChapterNamesAndSlugs) {
  // The word alone is not enough and neither is a number alone: "Chapter" fails for want of a
  // number, "c1" and "Part 2" because their words are not accepted.
  const std::pair<std::string, bool> chapter_names[] = {
      {"Chapter", false},   {"ch1", true},     {"c1", false},        {"Episodio 3", true}, {"Cap 4", true},
      {"capitulo 4", true}, {"Part 2", false}, {"Chapter 12", true}, {"Episode 2", true}};
  for (const auto& [name, expected] : chapter_names) EXPECT_EQ(is_chapter_name(name), expected) << name;

  // Names that differ in case, in zero padding or in how an accent is encoded share one key.
  // Leading zeros go from each whole number, but one digit stays, so "000" becomes "0". An E
  // followed by U+0301 becomes the single character U+00E9, and the sharp s folds to "ss". The
  // extension remains part of the key.
  const std::pair<std::string, std::string> keys[] = {
      {"Chapter 01.CBZ", "chapter 1.cbz"},
      {"Ch 000", "ch 0"},
      {"Vol.02 Ch.010.5", "vol.2 ch.10.5"},
      {"Ch 10.05", "ch 10.05"},  // a fraction keeps its zeros: 10.05 is not 10.5
      {"E\u0301TE\u0301 3", "\u00E9t\u00E9 3"},
      {"Stra\u00DFe 7", "strasse 7"},
      {"\xFF 01", "\xFF 1"},  // not UTF-8: bytes as they are
  };
  for (const auto& [name, key] : keys) EXPECT_EQ(chapter_name_key(name), key) << name;

  // A run of characters other than ASCII letters and digits becomes one hyphen, and hyphens at the
  // ends are dropped. In the second row both accented letters and the space go, which leaves
  // "t-85". A title with nothing left, such as "***", falls back to "series".
  const std::pair<std::string, std::string> slugs[] = {{"One Piece!", "one-piece"},
                                                       {"\xC3\x89t\xC3\xA9 85", "t-85"},
                                                       {"***", "series"},
                                                       {"", "series"},
                                                       {"-a-", "a"},
                                                       {"A  B", "a-b"},
                                                       {"x.cbz", "x-cbz"}};
  for (const auto& [title, slug] : slugs) EXPECT_EQ(slugify(title), slug) << title;
}

TEST(NameRules, ToolAndVolumeFolders) {
  struct Case {
    std::string name;
    bool tool, volumes;
  };
  // The whole name has to fit, apart from case and surrounding white space: "volumes zip",
  // "chapters 2" and a bare "optimized" are ordinary folders. The rows that are volume folders are
  // tool output too, but "chapters" and "Optimized WEBP" are tool output without being volume
  // folders.
  const Case cases[] = {
      {"Volumes CBZ", true, true},
      {" volumes ", true, true},
      {"\xC2\xA0volumes pdf\xE3\x80\x80", true, true},  // Unicode white space around
      {"volumes epub", true, true},
      {"volumes zip", false, false},
      {"optimized", false, false},
      {"Optimized WEBP", true, false},
      {"chapters", true, false},
      {"Chapters", true, false},
      {"chapters 2", false, false},
      {"Ch 1", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_tool_output_dir(c.name), c.tool) << c.name;
    EXPECT_EQ(is_volumes_dir_name(c.name), c.volumes) << c.name;
  }
}

TEST(NameRules, ExtensionsAndPlainNames) {
  // The text after the last point counts, so "a.tar.GZ" gives "gz". A single leading point belongs
  // to the name, which leaves ".hidden" without an extension, and an extension that is not UTF-8
  // counts as none. A folder named "Vol. 1" does get the extension " 1", so a non-empty result
  // does not prove a file type.
  const std::pair<fs::path, std::string> extensions[] = {{"a/B.CBZ", "cbz"}, {".hidden", ""}, {"noext", ""},
                                                         {"a.tar.GZ", "gz"}, {"a.\xFF", ""},  {"dir.x/file", ""},
                                                         {"..x", "x"},       {"Vol. 1", " 1"}};
  for (const auto& [path, ext] : extensions) EXPECT_EQ(lowercase_extension(path), ext) << path;

  // A plain name is one path component that stays where it is: both kinds of slash are refused, as
  // are "." and "..", which would lead elsewhere. "..." has no special meaning to the file system
  // and passes.
  const std::pair<std::string, bool> plain[] = {{"", false},     {".", false},  {"..", false},   {"a/b", false},
                                                {"a\\b", false}, {"...", true}, {"Vol. 1", true}};
  for (const auto& [text, expected] : plain) EXPECT_EQ(is_plain_name(text), expected) << text;

  const std::pair<fs::path, bool> zips[] = {{"x.CBZ", true}, {"x.zip", true}, {"x.cbr", false}, {"zip", false}};
  for (const auto& [path, expected] : zips) EXPECT_EQ(is_zip_name(path), expected) << path;

  // The byte that is not UTF-8 becomes U+FFFD, three bytes long. The literals are split because a
  // hex escape takes in each hex digit that follows, and "b" is one.
  EXPECT_EQ(path_text("a\xFF"
                      "b"),
            "a\xEF\xBF\xBD"
            "b");
}

TEST(NameRules, NumberThenNameOrder) {
  struct Item {
    std::string name;
    // The position before sorting. It tells apart two items with the same name, which is how the
    // stable order becomes visible.
    int input;
  };
  auto sorted = [](std::vector<std::string> names) {
    std::vector<Item> items;
    for (std::size_t i = 0; i < names.size(); ++i) items.push_back({names[i], static_cast<int>(i)});
    // The number in the key is optional. An empty std::optional compares less than a filled one,
    // so the sort has to treat it specially to put names without a number last, as "Extra" below.
    sort_by_number_then_name(items, [](const Item& i) {
      return std::pair{first_number(i.name), std::string_view(i.name)};
    });
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.name + "#" + std::to_string(i.input));
    return out;
  };
  // Numbers are compared by value: as text, "10" would come before "2".
  EXPECT_EQ(sorted({"10", "2", "Extra", "1.5"}), (std::vector<std::string>{"1.5#3", "2#1", "10#0", "Extra#2"}));
  EXPECT_EQ(sorted({"chapter 1", "Chapter 1"}), (std::vector<std::string>{"Chapter 1#1", "chapter 1#0"}));
  // Without numbers the names are compared by unsigned bytes: A is 0x41, B 0x42, a 0x61, and the
  // accented letter starts with 0xC3. As a signed char that last byte would be negative and sort
  // first.
  EXPECT_EQ(sorted({"B", "A", "\xC3\xA9", "a"}), (std::vector<std::string>{"A#1", "B#0", "a#3", "\xC3\xA9#2"}));
  EXPECT_EQ(sorted({"x 2", "x 2", "1"}), (std::vector<std::string>{"1#2", "x 2#0", "x 2#1"}));  // stable

  // Whole numbers lose their fraction and large ones are written without an exponent. 1e20 does
  // not fit a 64-bit integer, so it can't be printed by way of one.
  const std::pair<double, std::string> numbers[] = {
      {1.0, "1"}, {1.5, "1.5"}, {0.1, "0.1"}, {1e20, "100000000000000000000"}};
  for (const auto& [n, text] : numbers) EXPECT_EQ(number_text(n), text);
}

TEST(NameRules, DigitRuns) {
  // The end of a run is known once the character after it has been read. That character, here "a",
  // is parked in lookahead for the next reader.
  CharStream s{"12ab3"};
  EXPECT_EQ(take_digit_run(s), "12");
  EXPECT_EQ(s.lookahead, 'a');
  EXPECT_EQ(take_digit_run(s), "");  // the look-ahead is not a digit and stays
  EXPECT_EQ(s.lookahead, 'a');
  // Both fields have to move together. With "a" still parked, the next call would see it first and
  // return an empty run, whatever index next holds. Index 4 is the "3".
  s.lookahead.reset();
  s.next = 4;
  EXPECT_EQ(take_digit_run(s), "3");
  EXPECT_EQ(s.lookahead, std::nullopt);
  CharStream empty{""};
  EXPECT_EQ(take_digit_run(empty), "");
}

TEST(FolderRules, VolumeFolders) {
  TempDir d;
  // The name alone does not decide: "volumes cbz" holds just a text file, so the folder with a
  // real volume in it is chosen.
  make_tree(d / "A", {"volumes cbz/readme.txt", "volumes pdf/S Vol 1.pdf"});
  EXPECT_EQ(find_volumes_dir(d / "A"), d / "A" / "volumes pdf");
  // Without a volumes folder inside, the series folder itself is the answer when it holds a
  // numbered volume, even with chapter folders beside it.
  make_tree(d / "B", {"Series v01.epub", "Ch 1/001.jpg"});
  EXPECT_EQ(find_volumes_dir(d / "B"), d / "B");
  // The type of "Bonus.epub" makes it a volume file, but it has no volume number, so the folder
  // neither counts as a volumes folder nor reports a format.
  make_tree(d / "C", {"Bonus.epub"});
  EXPECT_EQ(find_volumes_dir(d / "C"), std::nullopt);
  EXPECT_TRUE(has_volume_files(d / "C"));
  EXPECT_EQ(volume_formats(d / "C"), std::vector<std::string>{});
  // A trailing slash makes a folder, so "v6.cbz/" is no volume despite its name. The formats come
  // out in capitals, sorted and without ".zip".
  make_tree(d / "D", {"S v2.PDF", "S v1.cbz", "S v3.cbr", "S v4.epub", "S v5.zip", "Extra.cbz", "v6.cbz/"});
  EXPECT_EQ(volume_formats(d / "D"), (std::vector<std::string>{"CBR", "CBZ", "EPUB", "PDF"}));
  EXPECT_FALSE(has_volume_files(d / "missing"));
  EXPECT_FALSE(is_volume_file_entry(d / "D" / "v6.cbz"));
}

TEST(FolderRules, FolderStamps) {
  TempDir d;
  // Hidden files and the system's own files are left out whatever their case, so this folder has
  // the same stamp as a missing one.
  make_tree(d.path(), {"Thumbs.db", ".hidden", "DESKTOP.INI"});
  EXPECT_EQ(folder_stamp(d.path()), (FolderStamp{0, 0}));
  EXPECT_EQ(folder_stamp(d / "missing"), (FolderStamp{0, 0}));

  write_file(d / "Ch 1/001.jpg");
  // The time is set after the page is written, because creating an entry updates its folder's
  // modification time.
  fs::last_write_time(
      d / "Ch 1", fs::file_time_type::clock::from_sys(std::chrono::sys_seconds{std::chrono::seconds{1'600'000'000}}));
  // A stamp holds the newest time in whole seconds and the number of direct entries. The page
  // inside "Ch 1" is not counted.
  EXPECT_EQ(folder_stamp(d.path()), (FolderStamp{1'600'000'000, 1}));
  write_file(d / "p.jpg");
  fs::last_write_time(
      d / "p.jpg", fs::file_time_type::clock::from_sys(std::chrono::sys_seconds{std::chrono::seconds{1'500'000'000}}));
  EXPECT_EQ(folder_stamp(d.path()), (FolderStamp{1'600'000'000, 2}));  // not newer: only the count moves
  fs::rename(d / "p.jpg", d / "q.jpg");
  EXPECT_EQ(folder_stamp(d.path()), (FolderStamp{1'600'000'000, 2}));  // a rename that keeps the time
  fs::remove(d / "q.jpg");
  EXPECT_EQ(folder_stamp(d.path()), (FolderStamp{1'600'000'000, 1}));
  // A link counts with its own time, also when it dangles; a name that is not UTF-8 counts too.
  fs::create_symlink(d / "nowhere", d / "dangling");
  write_file(d / "bad\xFFname");
  // "Ch 1", the link and the odd name make three. The time is not compared, since the new entries
  // carry the current one.
  EXPECT_EQ(folder_stamp(d.path()).entries, 3u);
}

TEST(FolderWalks, Sizes) {
  TempDir d;
  EXPECT_EQ(folder_bytes(d / "missing"), 0u);
  fs::create_directories(d / "s" / "empty");
  write_file(d / "s" / "ten", "0123456789");
  EXPECT_EQ(folder_bytes(d / "s"), 10u);
  // A link back into the tree is walked once, a dangling link counts its own size and ends nothing.
  fs::create_directory_symlink(d / "s", d / "s" / "empty" / "loop");
  fs::create_symlink(d / "gone", d / "s" / "dangling");
  // A dangling link is as large as the path text it stores, hence the length of the target. The
  // loop link adds nothing.
  EXPECT_EQ(folder_bytes(d / "s"), 10u + (d / "gone").native().size());
}

TEST(FolderWalks, NestedSeriesFolders) {
  TempDir d;
  const fs::path s = d / "S";
  // The candidates are "Arc 1", "Arc 2" and "Extras"; the hidden folder and the volumes folder
  // don't enter the count. At least half of the candidates must have a subfolder with pages, and
  // the matches come back sorted by name.
  make_tree(s, {"Arc 2/Ch 3/001.jpg", "Arc 1/Ch 1/001.png", "Arc 1/Ch 2/001.png", "Extras/notes.txt", ".hidden/x/1.jpg",
                "volumes cbz/Vol 1/1.cbz"});
  const std::vector<fs::path> arcs{s / "Arc 1", s / "Arc 2"};
  EXPECT_EQ(nested_series_folders(s), arcs);  // two of three candidates
  make_tree(s, {"Misc/readme.txt"});
  EXPECT_EQ(nested_series_folders(s), arcs);  // two of four is exactly half
  make_tree(s, {"More/readme.txt"});
  EXPECT_EQ(nested_series_folders(s), std::nullopt);  // two of five
  EXPECT_EQ(nested_series_folders(d / "missing"), std::nullopt);

  TempDir e;
  make_tree(e.path(), {"G/Ch 1/1.cbz", "H/Ch 1/readme.txt"});
  EXPECT_TRUE(has_page_subfolder(e / "G"));
  EXPECT_FALSE(has_page_subfolder(e / "H"));
  fs::create_directory_symlink(e.path(), e / "G" / "loop");  // a loop two levels deep ends the walk all the same
  EXPECT_EQ(nested_series_folders(e.path()), std::vector<fs::path>{e / "G"});  // one of two is half
}

TEST(FolderWalks, ArchiveAndVolumeFileTests) {
  TempDir d;
  make_tree(d.path(), {"x.cbz/", "a.CBR", "b.epub", "c.zip", "d.pdf"});
  EXPECT_FALSE(is_volume_file(d / "x.cbz"));
  EXPECT_FALSE(is_comic_archive_file(d / "x.cbz"));
  EXPECT_TRUE(is_volume_file(d / "a.CBR"));
  EXPECT_TRUE(is_comic_archive_file(d / "a.CBR"));
  EXPECT_TRUE(is_volume_file(d / "b.epub"));
  EXPECT_FALSE(is_comic_archive_file(d / "b.epub"));
  EXPECT_FALSE(is_volume_file(d / "c.zip"));
  EXPECT_FALSE(is_volume_file(d / "missing.cbz"));

  // Both readers use up the listing they are given, so it is opened again for the second.
  // next_listing_entry hands out the volume files and listing_entry_info the folders.
  auto listing = open_folder_listing(d.path());
  std::vector<std::string> volumes, folders;
  while (auto p = next_listing_entry(listing)) volumes.push_back(p->filename());
  listing = open_folder_listing(d.path());
  while (auto p = listing_entry_info(listing)) folders.push_back(p->filename());
  std::sort(volumes.begin(), volumes.end());
  EXPECT_EQ(volumes, (std::vector<std::string>{"a.CBR", "b.epub", "d.pdf"}));
  EXPECT_EQ(folders, std::vector<std::string>{"x.cbz"});
  FolderListing missing = open_folder_listing(d / "missing");
  EXPECT_EQ(next_listing_entry(missing), std::nullopt);
}

TEST(FolderWalks, CacheFolderBudget) {
  TempDir d;
  // Six files of 200 bytes, listed in an order unlike their age.
  const char* names[] = {"c", "a", "f", "b", "e", "d"};
  // Each rank belongs to the name at the same index and becomes that many seconds added to the
  // file time, so from oldest to newest the files are a, b, c, d, e, f.
  const int age_rank[] = {2, 0, 5, 1, 4, 3};  // 0 is the oldest
  for (int i = 0; i < 6; ++i) {
    write_file(d / names[i], std::string(200, 'x'));
    fs::last_write_time(d / names[i], fs::file_time_type::clock::from_sys(
                                          std::chrono::sys_seconds{std::chrono::seconds{1'600'000'000 + age_rank[i]}}));
  }
  fs::create_directories(d / "sub");
  // Subfolders are neither counted nor deleted. If these 5000 bytes counted, the first call below
  // would already go over its limit.
  write_file(d / "sub" / "big", std::string(5000, 'x'));
  walk_dir_files(d.path(), 1300, 900);
  EXPECT_EQ(std::distance(fs::directory_iterator(d.path()), {}), 7);  // 1200 ≤ limit: nothing deleted
  // walk_dir_files deletes once the total exceeds the first number and goes on, oldest first,
  // until it is within the second: 1200 is over 1000, then 1000, 800 and 600 remain after a, b and
  // c.
  walk_dir_files(d.path(), 1000, 750);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(d.path())) left.push_back(e.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"d", "e", "f", "sub"}));  // the three oldest went; 600 ≤ 750
}

}  // namespace
}  // namespace pln
