// The names a download writes under and the numbers it reads from a source's chapter list.
#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "archive/testing/fixtures.hpp"
#include "library/names.hpp"
#include "library/testing/placement_table.hpp"
#include "sources/download_names.hpp"

namespace pln {
namespace {

namespace fs = std::filesystem;
using fixtures::TempDir;

TEST(ChapterFolderName, WholeNumbersPadToFourDigitsAndOthersToSevenCharacters) {
  const struct {
    double number;
    const char* name;
  } cases[] = {
      {7, "Chapter 0007"},
      {7.5, "Chapter 00007.5"},
      {10000, "Chapter 10000"},
      {0.5, "Chapter 00000.5"},
      {7.000000000001, "Chapter 0007"},  // within 1e-9 of its floor
      {-3, "Chapter -003"},
      {12.5, "Chapter 00012.5"},
      {1234.5, "Chapter 01234.5"},
      {11.99999, "Chapter 00012.0"},  // not whole, rounded to one digit
      {0.25, "Chapter 00000.2"},
      {0.75, "Chapter 00000.8"},  // exact ties go to the even digit
      {std::nan(""), "Chapter 0000"},
      {1e300, "Chapter 9223372036854775807"},
  };
  for (const auto& c : cases) EXPECT_EQ(chapter_folder_name(c.number), c.name) << c.number;
  // The unpadded form, which drops the fraction of a whole number.
  EXPECT_EQ(chapter_number_text(12), "12");
  EXPECT_EQ(chapter_number_text(10.5), "10.5");
}

// Each forbidden character becomes one space and runs are not merged, so "? " leaves two spaces.
// Trailing dots go before the outer spaces are trimmed, and a name with nothing usable left
// becomes "series".
TEST(SafeFolderName, BlanksWhatNoFolderNameMayHoldAndNeverNamesTheFolderItself) {
  const struct {
    std::string name, safe;
  } cases[] = {
      {"What? A: Story/2", "What  A  Story 2"},
      {"  Spaced  ", "Spaced"},
      {"Ends.", "Ends"},
      {"a. .", "a."},  // the dot before the removed space stays
      {". .", "series"},
      {"..", "series"},
      {"<>:\"/\\|?*", "series"},
      {"", "series"},
      {std::string("..\0x", 4), ".. x"},  // NUL and other control characters are blanked
      {"tab\there", "tab here"},
      {"Café 東京", "Café 東京"},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_folder_name(c.name), c.safe) << c.name;
  EXPECT_EQ(blank_forbidden_chars("a?b:c"), "a b c");
  // This helper leaves NUL alone; blanking control characters is a further step of
  // safe_folder_name. The explicit length is needed because a plain literal would end at the NUL.
  EXPECT_EQ(blank_forbidden_chars(std::string("a\0b", 3)), std::string("a\0b", 3));

  // At most 240 bytes, cut between characters.
  const std::string long_name = std::string(239, 'a') + "東京";
  // The name is 239 + 3 + 3 = 245 bytes. A cut at 240 would fall inside the first three-byte
  // character, so that character goes as a whole and 239 bytes remain.
  const std::string safe = safe_folder_name(long_name);
  EXPECT_EQ(safe, std::string(239, 'a'));
  EXPECT_LE(safe_folder_name(std::string(500, 'x')).size(), 240u);
}

// The plain name is taken in the series folder and "(2)" in its chapters folder, so a check of
// either place alone would give a wrong answer. The first suffix tried is (2), and a series folder
// that doesn't exist holds nothing to collide with.
TEST(UniqueChapterName, CountsEntriesInTheSeriesFolderAndItsChaptersFolder) {
  TempDir dir;
  const fs::path series = dir.path() / "S";
  fs::create_directories(series / "chapters" / "Chapter 0012 (2)");
  fixtures::write_file(series / "Chapter 0012", "a file counts too");
  EXPECT_EQ(unique_chapter_name(series, chapter_folder_name(12)), "Chapter 0012 (3)");
  EXPECT_EQ(unique_chapter_name(series, chapter_folder_name(13)), "Chapter 0013");
  EXPECT_EQ(unique_chapter_name(dir.path() / "missing", "Chapter 0001"), "Chapter 0001");
}

// The kinds are tried in a fixed order, not by their place in the text: "image/webp; png" gives
// png although webp stands first. Case is ignored, and an unknown or empty type falls back to jpg.
TEST(PageImageExtension, FirstKindTheContentTypeNames) {
  const struct {
    const char *type, *ext;
  } cases[] = {{"IMAGE/PNG", "png"},
               {"image/webp; png", "png"},
               {"image/webp", "webp"},
               {"image/avif", "avif"},
               {"image/gif", "gif"},
               {"application/octet-stream", "jpg"},
               {"", "jpg"}};
  for (const auto& c : cases) EXPECT_EQ(page_image_extension(c.type), c.ext) << c.type;
}

// The inner braces matter: {{"name", n}} makes an object with one member, while {"name", n} would
// push a two-element array.
Json named(std::initializer_list<const char*> names) {
  Json list = Json::array();
  for (const char* n : names) list.push_back({{"name", n}});
  return list;
}

// Four of five is just enough, whatever the case or leading space of the names. Four of six falls
// short, and that list also holds a chapter name. An empty list and a value that is no array both
// count as no volumes.
TEST(SourceListsVolumes, FourInFiveVolumeNamesAndNoChapterName) {
  EXPECT_TRUE(source_lists_volumes(named({"Vol. 1", "Vol. 2", "vol 3", " VOLUME 4", "Extra"})));
  EXPECT_FALSE(source_lists_volumes(named({"Vol. 1", "Vol. 2", "Vol. 3", "Vol. 4", "Extra", "Ch. 5"})));
  EXPECT_FALSE(source_lists_volumes(named({"Vol. 1", "Extra", "Extra 2"})));
  EXPECT_FALSE(source_lists_volumes(Json::array()));
  EXPECT_FALSE(source_lists_volumes(Json::object()));
}

// Takes Json values, so that one list can mix integers, strings and null.
Json numbered(std::initializer_list<Json> numbers) {
  Json list = Json::array();
  for (const auto& n : numbers) list.push_back({{"name", "x"}, {"chapterNumber", n}});
  return list;
}

TEST(ChapterNumbers, NumbersAndNumericStringsAboveZero) {
  // Zero, negatives, words, null and the string with a leading space drop out, while "1e1" reads
  // as 10. The parentheses around the expected vector keep the macro from splitting it at its
  // commas.
  EXPECT_EQ(source_chapter_numbers(numbered({1, "12.5", "0", -2, "ten", nullptr, " 3", "1e1"})),
            (std::vector<double>{1, 12.5, 10}));
  // Infinity gets through this reader, so code that writes a chapter number has to cope with
  // values that aren't finite.
  EXPECT_EQ(chapter_number_of(Json{{"chapterNumber", "inf"}}).value_or(0), INFINITY);
  EXPECT_FALSE(chapter_number_of(Json{{"chapterNumber", true}}));
  EXPECT_FALSE(chapter_number_of(Json::array()));
}

// The sentence depends on what the list offers: a range of numbers, volume titles, or neither. One
// volume among two titles is enough for the volume sentence, a looser rule than the four in five
// of source_lists_volumes.
TEST(UnmatchedChaptersMessage, SaysWhatTheSourceHasInstead) {
  Json range = Json::array();
  for (int n = 10; n <= 20; ++n) range.push_back({{"name", "Chapter"}, {"chapterNumber", n}});
  // Number 0 must stay out of the range, or the sentence would say 0–20 instead of 10–20.
  range.push_back({{"name", "Extra"}, {"chapterNumber", "0"}});
  const struct {
    Json list;
    std::vector<double> wanted;
    std::string sentence;
  } cases[] = {
      {range, {3, 4.5}, "This source doesn't have Ch. 3, 4.5: it only lists chapters 10\u201320. Try another source."},
      {range,
       {1, 2, 3, 4, 5},
       "This source doesn't have these 5 chapters: it only lists chapters 10\u201320. Try another source."},
      {range, {}, "This source doesn't have its chapters: it only lists chapters 10\u201320. Try another source."},
      {named({"Volume 1", "Volume 2", "Special"}),
       {7},
       "This source only has the series as whole volumes (2 volumes), not separate chapters, so Ch. 7 can't be "
       "downloaded on its own. Download the volume instead, or add a source that lists individual chapters."},
      {named({"VOL.. 1", "Oneshot"}),
       {7},
       "This source only has the series as whole volumes (1 volume), not separate chapters, so Ch. 7 can't be "
       "downloaded on its own. Download the volume instead, or add a source that lists individual chapters."},
      // "Volume" without a digit after it is not a volume title, though it begins with "vol".
      {named({"Volume Extra", "Volumes"}),
       {1},
       "This source doesn't number the chapters of this series, so Ch. 1 can't be matched. Try another source."},
  };
  for (const auto& c : cases) EXPECT_EQ(unmatched_chapters_message(c.list, c.wanted), c.sentence) << c.list.dump();
}

// Written volumes are labels compared by number, so "03" covers volume 3. Chapters match within a
// small tolerance: 10.0000001 counts as 10. A volume without planned chapters has nothing to pack.
TEST(VolumeNeedsPacking, OnlyAnUnwrittenVolumeWithDownloadedChapters) {
  const PlanVolume v3{3, {10, 11}};
  EXPECT_FALSE(volume_needs_packing(v3, {"03"}, {10}));
  EXPECT_TRUE(volume_needs_packing(v3, {"04"}, {10}));
  EXPECT_TRUE(volume_needs_packing(v3, {}, {10.0000001}));
  EXPECT_FALSE(volume_needs_packing(v3, {}, {12}));
  EXPECT_FALSE(volume_needs_packing({3, {}}, {}, {10}));

  // The first run of digits wins, so the chapter range in brackets is ignored. A number too large
  // for 64 bits gives no result rather than a clipped one.
  EXPECT_EQ(first_integer_in_label({"Vol. 03 (Ch. 10-12)", "", 0, "/v.cbz"}),
            (std::pair<std::int64_t, std::string>{3, "/v.cbz"}));
  EXPECT_FALSE(first_integer_in_label({"none", "", 0, "/v.cbz"}));
  EXPECT_FALSE(first_integer_in_label({"99999999999999999999", "", 0, "/v.cbz"}));
}

TEST(CountFolderEntries, AddsFilesAndFoldersOfEachReadableFolder) {
  TempDir dir;
  for (int i = 0; i < 20; ++i) fixtures::write_file(dir.path() / "a" / std::to_string(i), "x");
  for (int i = 0; i < 24; ++i) fixtures::write_file(dir.path() / "b" / std::to_string(i), "x");
  fs::create_directories(dir.path() / "b" / "sub" / "deeper");
  // 20 files, 24 files and the folder "sub" make 45. "deeper" isn't counted because the count
  // doesn't descend, and the missing folder adds nothing.
  EXPECT_EQ(count_folder_entries({dir.path() / "a", dir.path() / "b", dir.path() / "missing"}), 45u);
  EXPECT_EQ(count_folder_entries({}), 0u);
}

TEST(RedownloadNames, TheNamesADownloadWouldWriteChecksOnlyTheDisk) {
  TempDir dir;
  const fs::path root = dir.path();
  EXPECT_EQ(redownload_names(root, "", {}, {}, "zip", std::nullopt, false).error(), "Unsupported output format: zip");

  // The format is trimmed, lowercased and freed of its dot. Asking for chapter 1 twice gives the
  // same name twice, since names are compared with the disk and not with each other.
  auto names = redownload_names(root, "My Series", {1, 1.5, 1}, {2}, " .PDF ", std::nullopt, false);
  // The streamed error() is evaluated only when the assertion fails, so it isn't read from a good
  // result.
  ASSERT_TRUE(names) << names.error();
  EXPECT_EQ(names->chapters, (std::vector<std::string>{"Chapter 0001", "Chapter 00001.5", "Chapter 0001"}));
  EXPECT_EQ(names->volumes, (std::vector<std::string>{"my-series_v02.pdf"}));

  fs::create_directories(root / "My Series" / "chapters" / "Chapter 0001");
  fixtures::write_file(root / "My Series" / "volumes cbz" / "my-series_v02.cbz", "x");
  names = redownload_names(root, "My Series", {1}, {2, 3}, "cbz", std::nullopt, false);
  EXPECT_EQ(names->chapters, (std::vector<std::string>{"Chapter 0001 (2)"}));
  // The suffix goes before the extension, and volume 3 keeps its plain name because each volume is
  // checked by itself.
  EXPECT_EQ(names->volumes, (std::vector<std::string>{"my-series_v02 (2).cbz", "my-series_v03.cbz"}));
  fixtures::write_file(root / "My Series" / "volumes cbz" / "my-series_v02 (2).cbz", "x");
  // The template gives "My Series 2.cbz", which collides with neither file on disk; the default
  // name just below has to move on to (3).
  names = redownload_names(root, "My Series", {}, {2}, "cbz", "{series} {volume}", false);
  EXPECT_EQ(names->volumes, (std::vector<std::string>{"My Series 2.cbz"}));
  names = redownload_names(root, "My Series", {}, {2}, "cbz", std::nullopt, false);
  EXPECT_EQ(names->volumes, (std::vector<std::string>{"my-series_v02 (3).cbz"}));

  // An empty title is the folder "series"; volumes kept in the series folder when asked.
  names = redownload_names(root, "   ", {}, {120}, "epub", std::nullopt, true);
  EXPECT_EQ(names->volumes, (std::vector<std::string>{"series_v120.epub"}));
  EXPECT_FALSE(fs::exists(root / "series"));  // nothing is written
}

// A download names its chapter folders and volumes apart from what each form of series holds already.
TEST(RedownloadNames, FreeOfWhatTheLibraryPlacesThere) {
  TempDir dir;
  const fs::path root = dir.path();
  testing::placement_series(root);
  for (const auto& c : testing::placement_cases()) {
    using enum testing::Placing;
    // The other rows of the shared table don't describe a name that a download writes.
    if (c.placing != ChapterFolder && c.placing != WrittenVolume && c.placing != WrittenVolumeAtRoot) continue;
    const std::string name = c.name;
    const std::string ext = listed_extension(name);
    // Starts at the last space, so digits in a series name can't be taken for the number. Rows of
    // these kinds need a space in their name, because substr throws when rfind finds none.
    const auto number = first_number(name.substr(name.rfind(' ')));  // "Chapter 0001", "Kept v01.cbz"
    ASSERT_TRUE(number) << name;
    Result<RedownloadNames> names;
    std::string expected;
    if (c.placing == ChapterFolder) {
      names = redownload_names(root, c.series, {*number}, {}, "cbz", std::nullopt, false);
      // A row marked present already has its entry on disk, so the download must step aside to "
      // (2)".
      expected = c.present ? name + " (2)" : name;
      ASSERT_TRUE(names) << names.error();
      EXPECT_EQ(names->chapters, std::vector<std::string>{expected}) << c.series << " / " << name;
    } else {
      // The template has to rebuild the row's own file name from series and number, or the
      // collision under test wouldn't arise.
      names = redownload_names(root, c.series, {}, {static_cast<std::uint64_t>(*number)}, ext, "{series} v{volume2}",
                               c.placing == WrittenVolumeAtRoot);
      // Drops the extension and its dot: "Kept v01.cbz" is 12 characters, less 3 and 1 leaves
      // "Kept v01", which becomes "Kept v01 (2).cbz" when taken.
      const std::string stem = name.substr(0, name.size() - ext.size() - 1);
      expected = c.present ? stem + " (2)." + ext : name;
      ASSERT_TRUE(names) << names.error();
      EXPECT_EQ(names->volumes, std::vector<std::string>{expected}) << c.series << " / " << name;
    }
  }
}

}  // namespace
}  // namespace pln
