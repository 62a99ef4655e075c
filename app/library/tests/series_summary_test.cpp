// Series summaries on fixture trees: volume counting, shallow mode, what is no series, the record's keys.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fixture.hpp"
#include "library/chapters.hpp"
#include "library/folder_stamp.hpp"
#include "library/series_summary.hpp"

namespace pln {
namespace {

using namespace test;
namespace fs = std::filesystem;

// Each item is the path of one page, so building the tree makes one folder per chapter: a count of
// 2 gives "Chapter 1/1.jpg" and "Chapter 2/1.jpg". A count of zero gives an empty list.
std::vector<std::string> chapter_folders(int count) {
  std::vector<std::string> items;
  for (int i = 1; i <= count; ++i) items.push_back(fmt::format("Chapter {}/1.jpg", i));
  return items;
}

// Both pages lie at the top of the archive, with no chapter folders inside, so an archive written
// here counts as one chapter even when it is opened.
void write_archives(const fs::path& folder, const std::vector<std::string>& names) {
  for (const auto& n : names) write_zip(folder / n, {"001.jpg", "002.jpg"});
}

// Unwraps two layers: the outer one is empty when the path is no folder, the inner one when the
// folder is no series. Neither check stops the test, so the default summary at the end keeps the
// caller running and the remaining mismatches are reported too.
SeriesSummary summary_of(const fs::path& folder, bool shallow = false) {
  auto s = summarize_series(folder.string(), shallow);
  EXPECT_TRUE(s.has_value()) << folder;
  EXPECT_TRUE(s && s->has_value()) << folder << " is no series";
  return s && *s ? **s : SeriesSummary{};
}

TEST(VolumeLikeLabel, TokensThatNameAVolume) {
  // A volume word needs a number after it, so "v", "vol" and "Vol. final" fail, and a letter
  // straight after the number spoils it, as in "v1a". The bytes C3 A9 are one accented letter in
  // UTF-8: the token may follow such a letter without a space.
  const std::pair<const char*, bool> cases[] = {
      {"Vol. 01", true},     {"Series v03", true},
      {"Tome 2", true},      {"volume 12 extra", true},
      {"S vol3.cbz", true},  {"t12", true},
      {"TOME2", true},       {"volume10", true},
      {"Tomo 4", true},      {"x\xC3\xA9v2", true},
      {"Chapter 5", false},  {"ch12", false},
      {"Extras", false},     {"v", false},
      {"Vol. final", false}, {"vol", false},
      {"v1a", false},        {"Vol 3 Chapter 2", false},  // a chapter name first
  };
  for (const auto& [label, expected] : cases) EXPECT_EQ(is_volume_like_label(label), expected) << label;
}

// One row of the table: paths to create below the series folder, archives to write as real zip
// files beside them, and the summary expected from both. The name only labels a failure.
struct VolumeCase {
  std::string name;
  std::vector<std::string> tree;
  std::vector<std::string> archives;
  std::uint64_t chapters, vols;
  bool volume_archives, estimated;
};

TEST(SeriesSummary, CountsVolumes) {
  // Estimated rows count one volume for each started group of eight chapters: 8 give 1, 9 give 2
  // and 17 give 3. Archives count as volumes when two of four have volume-like names, and then the
  // other two count as well; one of four is too few and the estimate returns. Five group folders
  // are counted as 5, where the estimate from five chapters would be 1.
  const std::vector<VolumeCase> cases = {
      {"nine chapters", chapter_folders(9), {}, 9, 2, false, true},
      {"eight chapters", chapter_folders(8), {}, 8, 1, false, true},
      {"seventeen chapters", chapter_folders(17), {}, 17, 3, false, true},
      {"loose pages", {"001.jpg", "002.jpg"}, {}, 1, 1, false, true},
      {"three volume archives", {}, {"Vol. 01.cbz", "Vol. 02.cbz", "Vol. 03.cbz"}, 3, 3, true, false},
      {"two of four volume-like", {}, {"Vol. 01.cbz", "Vol. 02.cbz", "Extras.cbz", "Omake.cbz"}, 4, 4, true, false},
      {"one of four volume-like", {}, {"Vol. 01.cbz", "Bonus.cbz", "Extras.cbz", "Omake.cbz"}, 4, 1, false, true},
      {"chapter archives", {}, {"Chapter 01.cbz", "Chapter 02.cbz", "Chapter 03.cbz"}, 3, 1, false, true},
      {"five groups",
       {"Arc 1/Ch 1/1.jpg", "Arc 2/Ch 2/1.jpg", "Arc 3/Ch 3/1.jpg", "Arc 4/Ch 4/1.jpg", "Arc 5/Ch 5/1.jpg"},
       {},
       5,
       5,
       false,
       false},
  };
  for (const auto& c : cases) {
    // A new directory for each row keeps the trees apart, since every row uses the same folder
    // name "Series".
    TempDir d;
    const fs::path series = d / "Series";
    make_tree(series, c.tree);
    write_archives(series, c.archives);
    auto s = summary_of(series);
    EXPECT_EQ(s.chapters, c.chapters) << c.name;
    EXPECT_EQ(s.vols, c.vols) << c.name;
    EXPECT_EQ(s.volume_archives, c.volume_archives) << c.name;
    EXPECT_EQ(s.volumes_estimated, c.estimated) << c.name;
    EXPECT_FALSE(s.chapters_pending) << c.name;
  }
}

TEST(SeriesSummary, ShallowLeavesZipArchivesForLater) {
  TempDir d;
  const fs::path zips = d / "Zips", rars = d / "Rars";
  // The numbers are the first chapter and how many follow from it, so the archives hold chapters 1
  // to 5 and 6 to 10.
  write_zip(zips / "S v1.cbz", chapter_folder_entries("Chapter ", 1, 5));
  write_zip(zips / "S v2.cbz", chapter_folder_entries("Chapter ", 6, 5));
  make_tree(rars, {"S v1.cbr", "S v2.cbr"});

  // The shallow summary is taken before the full one, so it cannot draw on anything the full pass
  // has read.
  auto shallow = summary_of(zips, true);
  EXPECT_TRUE(shallow.chapters_pending);
  // An unopened archive stands for one chapter, which gives 2 here and 10 once both are opened.
  // The volume count is 2 either way.
  EXPECT_EQ(shallow.chapters, 2u);
  EXPECT_EQ(shallow.vols, 2u);
  EXPECT_TRUE(shallow.volume_archives);
  auto full = summary_of(zips, false);
  EXPECT_FALSE(full.chapters_pending);
  EXPECT_EQ(full.chapters, 10u);
  EXPECT_EQ(full.vols, 2u);
  EXPECT_FALSE(full.volume_archives);  // the chapters lie inside the volumes
  EXPECT_FALSE(full.volumes_estimated);

  auto rar_shallow = summary_of(rars, true);
  // Compares the whole record, time stamp included, which works because the folder does not change
  // between the two calls. Only zip archives are put off, so shallow mode makes no difference to
  // these.
  EXPECT_EQ(rar_shallow, summary_of(rars, false));
  EXPECT_FALSE(rar_shallow.chapters_pending);
  EXPECT_EQ(rar_shallow.chapters, 2u);

  // A shallow summary leaves nothing behind: the next listing opens archives again.
  EXPECT_EQ(analyze_series(zips, true).size(), 10u);
}

TEST(SeriesSummary, RecordOfOneFolder) {
  TempDir d;
  const fs::path series = d / "One Piece";
  make_tree(series, {"Chapter 1/1.jpg", "Chapter 2/1.jpg", "volumes pdf/One Piece v01.pdf", ".hidden", "Thumbs.db"});
  write_zip(series / "volumes cbz" / "One Piece v02.cbz", {"001.jpg"});
  auto s = summary_of(series);
  EXPECT_EQ(s.id, "one-piece");
  EXPECT_EQ(s.title, "One Piece");
  EXPECT_EQ(s.path, series.string());
  EXPECT_EQ(s.organized_formats, (std::vector<std::string>{"CBZ", "PDF"}));
  auto stamp = folder_stamp(series);
  // The record carries the same stamp that folder_stamp gives for the folder, so the two can be
  // compared later to see a change.
  EXPECT_EQ(std::pair(s.mtime, s.entries), std::pair(stamp.mtime, stamp.entries));
  // Six names lie in the folder, but ".hidden" and "Thumbs.db" are not counted. The two chapter
  // folders and the two volume folders make 4.
  EXPECT_EQ(s.entries, 4u);

  std::vector<std::string> keys;
  const Json record = s;
  for (const auto& [k, v] : record.items()) keys.push_back(k);
  // Comparing lists rather than sets makes the order of the keys part of the check, along with
  // their names.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"id", "title", "path", "chapters", "vols", "volume_archives", "volumes_estimated",
                                      "organized_formats", "chapters_pending", "mtime", "entries"}));

  // The name has no letter or digit to build an id from, so the id falls back to a fixed word.
  make_tree(d / "!!!", {"Chapter 1/1.jpg"});
  EXPECT_EQ(summary_of(d / "!!!").id, "series");
  // The path text is the caller's, trailing separator and all; the title is the folder's name.
  auto trailing = summary_of((series.string() + "/"));
  EXPECT_EQ(trailing.title, "One Piece");
  EXPECT_EQ(trailing.path, series.string() + "/");
}

TEST(SeriesSummary, WhatIsNoSeries) {
  TempDir d;
  make_tree(d / ".cache", chapter_folders(2));
  make_tree(d / "Notes", {"readme.txt", "list.txt"});
  make_tree(d / "Empty", {});
  // The byte FF cannot occur in UTF-8, so this name is not valid text. The chapters inside would
  // otherwise make it a series.
  make_tree(d / "bad \xFF name", chapter_folders(2));
  for (const char* name : {".cache", "Notes", "Empty", "bad \xFF name"}) {
    auto s = summarize_series((d / name).string(), false);
    // A readable folder that is no series is a successful call with an empty result, not an error.
    // The assertion has to come first because the next line reads through the outer value.
    ASSERT_TRUE(s.has_value()) << name;
    EXPECT_FALSE(s->has_value()) << name;
  }
  const std::string file = (d / "Notes" / "readme.txt").string();
  const std::string missing = (d / "missing").string();
  for (const std::string& path : {file, missing, std::string()}) {
    auto s = summarize_series(path, false);
    ASSERT_FALSE(s.has_value()) << path;
    EXPECT_EQ(s.error(), "Not a folder: " + path);
  }
}

}  // namespace
}  // namespace pln
