// Series volumes, organised formats and where new volume files go.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fixture.hpp"
#include "library/listing_cache.hpp"
#include "library/series_volumes.hpp"

namespace pln {
namespace {

using namespace test;
namespace fs = std::filesystem;

// Turns the result into JSON so that a test can compare whole volume lists with literals. No
// volume structure stays an empty optional, apart from an empty JSON array.
std::optional<Json> volumes_json(const fs::path& series) {
  ListingCache cache;  // fresh, so each case is listed from disk
  auto v = series_volumes(series, cache);
  if (!v) return std::nullopt;
  return Json(*v);
}

TEST(SeriesVolumes, ChaptersInsideVolumeArchives) {
  TempDir d;
  const fs::path s = d / "S";
  write_zip(s / "S Vol 1.cbz", chapter_folder_entries("Ch ", 1, 4));
  write_zip(s / "S Vol 2.cbz", chapter_folder_entries("Ch ", 5, 4));
  // The doubled braces are literal ones for fmt; the two single pairs take the archive sizes, read
  // from disk because they depend on how the zip was written. The index runs on across volumes, so
  // chapter 5, the first of the second volume, has index 4.
  Json expected = Json::parse(fmt::format(
      R"([{{"n":1.0,"chapters":[{{"num":1.0,"index":0}},{{"num":2.0,"index":1}},{{"num":3.0,"index":2}},{{"num":4.0,"index":3}}],"bytes":{}}},
          {{"n":2.0,"chapters":[{{"num":5.0,"index":4}},{{"num":6.0,"index":5}},{{"num":7.0,"index":6}},{{"num":8.0,"index":7}}],"bytes":{}}}])",
      fs::file_size(s / "S Vol 1.cbz"), fs::file_size(s / "S Vol 2.cbz")));
  EXPECT_EQ(volumes_json(s), expected);
  // JSON equality treats 1 and 1.0 as the same number, so the text is checked as well: it pins the
  // decimal form and the order of the keys.
  EXPECT_EQ(volumes_json(s)->dump().substr(0, 40), R"([{"n":1.0,"chapters":[{"num":1.0,"index")");
}

TEST(SeriesVolumes, NoVolumeStructure) {
  TempDir d;
  std::vector<std::string> plain;
  // Nine archives named as chapters carry no volume number, so there is nothing to group them by.
  for (int i = 1; i <= 9; ++i) plain.push_back(fmt::format("Ch {}.cbz", i));
  make_tree(d / "plain", plain);
  EXPECT_EQ(volumes_json(d / "plain"), std::nullopt);

  write_zip(d / "mixed" / "volumes cbz" / "S Vol 1.cbz", chapter_folder_entries("Chapter ", 1, 2));
  make_tree(d / "mixed", {"Chapter 3/1.jpg"});
  EXPECT_EQ(volumes_json(d / "mixed"), std::nullopt);  // a loose folder follows the volumes

  make_tree(d / "empty", {"notes.txt"});
  EXPECT_EQ(volumes_json(d / "empty"), std::nullopt);
  // A path that is a file and one that does not exist give the same empty result as a series
  // without volumes, not an error.
  EXPECT_EQ(volumes_json(d / "plain" / "Ch 1.cbz"), std::nullopt);
  EXPECT_EQ(volumes_json(d / "missing"), std::nullopt);
}

TEST(SeriesVolumes, GroupFolders) {
  TempDir d;
  const fs::path s = d / "S";
  write_file(s / "Vol 1/Ch 1/1.jpg", "12345");
  write_file(s / "Vol 1/Ch 2/1.jpg", "123");
  write_file(s / "Vol 2/Ch 3/1.jpg", "1234567");
  // The bytes of a volume are the sizes of the files below its group folder: 5 and 3 make 8 for
  // the first, and the single page of 7 makes the second.
  EXPECT_EQ(volumes_json(s), Json::parse(R"([
      {"n":1.0,"chapters":[{"num":1.0,"index":0},{"num":2.0,"index":1}],"bytes":8},
      {"n":2.0,"chapters":[{"num":3.0,"index":2}],"bytes":7}])"));

  const fs::path t = d / "T";
  make_tree(t, {"B Vol 2/Ch 2/1.jpg", "A Vol 1/Ch 1/1.jpg", "A Vol 1/Ch 1b/1.jpg", "Extras/Special/1.jpg"});
  auto v = volumes_json(t);
  ASSERT_TRUE(v);
  std::vector<double> numbers;
  for (const auto& vol : *v) numbers.push_back(vol["n"]);
  EXPECT_EQ(numbers, (std::vector<double>{1, 2, 3}));  // the numberless group is third: n 3
  // 'Ch 1' and 'Ch 1b' share number 1: each record of the group finds both indices.
  EXPECT_EQ(
      (*v)[0]["chapters"],
      Json::parse(R"([{"num":1.0,"index":0},{"num":1.0,"index":1},{"num":1.0,"index":0},{"num":1.0,"index":1}])"));
  // "Special" has no chapter number, so the group lists no chapters, yet it still appears as a
  // volume.
  EXPECT_EQ((*v)[2]["chapters"], Json::array());
}

TEST(SeriesVolumes, OrganisedFormats) {
  TempDir d;
  // The name of a format's own folder decides the label: a PDF inside "volumes cbz" is reported as
  // CBZ.
  make_tree(d / "a", {"volumes cbz/x.pdf"});
  EXPECT_EQ(list_series_volumes(d / "a"), std::vector<std::string>{"CBZ"});
  // The plain "volumes" folder names no format, so the file extensions decide, whatever their
  // case. The text file adds nothing, nor does "d.pdf/", which the trailing slash makes a folder.
  make_tree(d / "b", {"volumes/a.epub", "volumes/b.CBR", "volumes/c.txt", "volumes/d.pdf/"});
  EXPECT_EQ(list_series_volumes(d / "b"), (std::vector<std::string>{"CBR", "EPUB"}));
  make_tree(d / "c", {"S Vol 1.pdf"});
  EXPECT_EQ(list_series_volumes(d / "c"), std::vector<std::string>{"PDF"});
  // A file directly in the series counts only with a volume number, which "Bonus.pdf" lacks, and a
  // volume folder counts only when it holds volume files.
  make_tree(d / "e", {"Bonus.pdf", "volumes epub/"});
  EXPECT_EQ(list_series_volumes(d / "e"), std::vector<std::string>{});
  // Formats from the volume folders and from loose files are merged into one sorted list.
  make_tree(d / "f", {"volumes pdf/1.pdf", "volumes epub/1.epub", "volumes cbr/1.cbr", "S v1.cbz"});
  EXPECT_EQ(list_series_volumes(d / "f"), (std::vector<std::string>{"CBR", "CBZ", "EPUB", "PDF"}));
  EXPECT_EQ(list_series_volumes(d / "missing"), std::vector<std::string>{});
}

TEST(SeriesVolumes, WhereNewVolumesGo) {
  TempDir d;
  make_tree(d / "none", {"Ch 1/1.jpg"});
  // In these cases true means that new volumes go straight into the series folder. With no volumes
  // present, the last argument decides.
  EXPECT_FALSE(has_volumes_in_format(d / "none", VolumeFormat::Cbz, false));
  EXPECT_TRUE(has_volumes_in_format(d / "none", VolumeFormat::Cbz, true));
  make_tree(d / "folder", {"volumes cbz/S v1.cbz"});
  // Existing volumes outweigh the last argument: they lie only in a volume folder, so the answer
  // is false even when true is passed.
  EXPECT_FALSE(has_volumes_in_format(d / "folder", VolumeFormat::Cbz, true));
  EXPECT_FALSE(has_volumes_in_format(d / "folder", VolumeFormat::Pdf, false));
  make_tree(d / "both", {"volumes cbz/S v1.cbz", "S v2.epub"});
  // CBZ has its own folder here while loose volumes exist too, so both places are in use and the
  // last argument decides again.
  EXPECT_TRUE(has_volumes_in_format(d / "both", VolumeFormat::Cbz, true));
  EXPECT_FALSE(has_volumes_in_format(d / "both", VolumeFormat::Cbz, false));
  EXPECT_TRUE(has_volumes_in_format(d / "both", VolumeFormat::Pdf, false));  // volumes already lie in the series folder
}

}  // namespace
}  // namespace pln
