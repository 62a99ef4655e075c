// A varied library scanned every way the scans offer, compared byte for byte with the output kept in
// golden/scan-library.json: how the scans read the disk may change, what they report may not.
// PAGELIN_UPDATE_GOLDEN=1 writes the file anew from the current code.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "fixture.hpp"
#include "library/chapters.hpp"
#include "library/scanning.hpp"
#include "library/series_volumes.hpp"
#include "library/volume_files.hpp"

namespace pln {
namespace {

using namespace test;
namespace fs = std::filesystem;

const fs::path kGolden = PAGELIN_SOURCE_DIR "/app/library/tests/golden/scan-library.json";

void make_library(const fs::path& root, const fs::path& outside) {
  make_tree(root / "Chapters", {"Ch 10/1.jpg", "Ch 2/1.jpg", "Extras/a.png", "Ch 3/", ".thumbs/1.jpg",
                                "chapters/Ch 1/1.jpg", "notes.txt", "desktop.ini", "Thumbs.db", ".hidden"});
  make_tree(root / "Loose", {"p1.jpg", "p2.PNG", "readme.txt"});
  make_tree(root / "Mixed", {"A Vol 1.cbr", "Ch 1/1.jpg", "Ch 2/1.jpg"});
  write_zip(root / "Mixed/A Vol 2.cbz", chapter_folder_entries("Chapter ", 1, 2));
  write_zip(root / "Prefixes/Pack 5.cbz", {"0001_001.jpg", "0001_002.jpg", "0002_001.jpg", "!0000_cover.jpg"});
  write_zip(root / "Prefixes/Flat.cbz", {"0001_001.jpg", "0002_001.jpg"});
  for (int i = 1; i <= 12; ++i) make_tree(root / "Organised", {fmt::format("Ch {}/1.jpg", i)});
  make_tree(root / "Organised", {"Extras/1.jpg"});
  write_zip(root / "Organised/volumes cbz/S Vol 1.cbz", chapter_folder_entries("Ch ", 1, 8));
  make_tree(root / "PdfOnly", {"volumes pdf/S Vol 1.pdf", "volumes pdf/S Vol 2.PDF"});
  write_zip(root / "OwnVolumes/S Vol 1.cbz", {"001.jpg"});
  write_zip(root / "OwnVolumes/volumes cbz/S Vol 1.cbz", {"001.jpg"});
  write_zip(root / "OwnVolumes/volumes cbz/S Vol 2.cbz", {"001.jpg"});
  make_tree(root / "OwnVolumes", {"volumes/a.epub", "volumes/b.CBR", "volumes/c.txt", "volumes epub/only.txt",
                                  "volumes pdf", "S Vol 4.epub", "Bonus.pdf"});
  make_tree(root / "Nested", {"Arc 1/Ch 1/1.jpg", "Arc 1/Ch 2/1.jpg", "Arc 2/Ch 3/1.jpg", "Extras/notes.txt",
                              ".cache/Ch 1/1.jpg", "volumes cbz/x.txt"});
  make_tree(root / "NestedVolumes",
            {"Vol 1/Ch 1/1.jpg", "Vol 1/Ch 2/1.jpg", "Vol 2/Ch 3/1.cbz", "Extras/a.txt", "More/b.txt", "Other/c.txt"});
  make_tree(root / "Raw", {"chapters/Ch 1/1.jpg", "chapters/Ch 2/1.jpg", "optimized WEBP/Ch 1/1.webp"});
  make_tree(root / "RawBesideEpub", {"chapters/Ch 1/1.jpg", "volumes epub/S Vol 1.epub"});
  make_tree(root / "OwnEpubs", {"Series v01.epub", "Series v02.epub", "Ch 1/1.jpg", "Ch 2/1.jpg"});
  make_tree(root / "BonusOnly", {"Bonus.epub", "Ch 1/1.jpg"});
  make_tree(root / "CapitalVolumes", {"Ch 1/1.jpg", "Volumes CBZ/S Vol 1.cbz", "volumes cbr/S Vol 2.cbr"});
  make_tree(root / "VolumesIsAFile", {"Ch 1/1.jpg", "volumes cbz", "S Vol 1.cbz"});
  make_tree(root / "CbrChapters", {"S Chapter 1.cbr", "S Chapter 2.cbr", "S Chapter 10.cbr", "Ch 12 Vol.7z",
                                   "Extra.cb7", "Oneshot.rar", "Old.zip"});
  make_tree(root / "Volume Archives", {"Vol. 01.cbz", "Vol. 02.cbz", "Vol. 03.cbz", "Chapter 01.cbz"});
  make_tree(root / "Chapter Archives", {"Chapter 01.cbz", "Chapter 02.cbz", "Chapter 03.cbz", "notes/"});
  make_tree(root / "Été 85", {"Chapitre 1/1.jpg", "Capitulo 2/1.avif"});
  make_tree(root / "One Piece", {"Ch 1/1.jpg"});
  make_tree(root / "one-piece", {"Ch 1/1.bmp"});
  make_tree(root / "!!!", {"1.gif"});
  make_tree(root / ".hidden series", {"Ch 1/1.jpg"});
  make_tree(root / "Empty", {});
  make_tree(root / "TextOnly", {"a.txt", "b/c.txt"});
  make_tree(root, {"loose-file.jpg", "notes.txt"});
  // Links: to a chapter folder and an archive outside, to nothing, to a volumes folder and to a series.
  make_tree(outside, {"Ch 7/1.jpg", "Series/Ch 1/1.jpg", "vols/S Vol 3.cbz"});
  write_zip(outside / "Vol 9.cbz", chapter_folder_entries("Part ", 1, 3));
  make_tree(root / "Links", {"Ch 1/1.jpg", "cover.jpg"});
  fs::create_directory_symlink(outside / "Ch 7", root / "Links/Ch 7");
  fs::create_symlink(outside / "Vol 9.cbz", root / "Links/Vol 9.cbz");
  fs::create_symlink(outside / "missing", root / "Links/Ch 8");
  fs::create_symlink(outside / "missing.cbz", root / "Links/Vol 10.cbz");
  make_tree(root / "LinkedVolumes", {"Ch 1/1.jpg", "S Vol 1.cbz"});
  fs::create_directory_symlink(outside / "vols", root / "LinkedVolumes/volumes cbz");
  fs::create_directory_symlink(outside / "Series", root / "Linked Series");
  fs::create_symlink(outside / "nowhere", root / "Dangling Series");
}

// Every entry below the folders gets its own modification second, in path order, so the stamps are fixed.
void fix_times(const std::vector<fs::path>& tops) {
  std::vector<fs::path> all;
  for (const auto& top : tops) {
    for (const auto& e : fs::recursive_directory_iterator(top)) all.push_back(e.path());
    all.push_back(top);
  }
  std::sort(all.begin(), all.end());
  for (std::size_t i = 0; i < all.size(); ++i) {
    timespec times[2] = {{1700000000 + static_cast<time_t>(i), 0}, {1700000000 + static_cast<time_t>(i), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, all[i].c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << all[i];
  }
}

Json records(const std::vector<ChapterSource>& chapters) {
  Json out = Json::array();
  for (const auto& c : chapters) {
    static constexpr const char* kKinds[] = {"folder", "archive", "loose"};
    out.push_back({{"number", c.number ? Json(*c.number) : Json(nullptr)},
                   {"label", c.label},
                   {"path", c.path.string()},
                   {"prefix", c.prefix ? Json(*c.prefix) : Json(nullptr)},
                   {"takes_loose", c.takes_loose},
                   {"flat_prefix", c.flat_prefix},
                   {"kind", kKinds[static_cast<int>(c.kind)]}});
  }
  return out;
}

std::string scan_everything(const fs::path& root) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(root)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  std::vector<std::string> paths;
  for (const auto& n : names) paths.push_back((root / n).string());
  paths.push_back((root / "Missing").string());
  const EventSink quiet = [](std::string_view, const Json&) {};
  Json out;
  out["scan_library"] = Json(*scan_library_root(root.string(), quiet));
  out["scan_series_paths"] = Json(*scan_series_paths_in_pool(root.string(), paths, quiet, false, {.threads = 1}));
  out["scan_series_paths_shallow"] =
      Json(*scan_series_paths_in_pool(root.string(), paths, quiet, true, {.threads = 1}));
  auto stamps = *stat_library_folders(root.string(), std::nullopt);
  std::sort(stamps.begin(), stamps.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  out["scan_library_stat"] = Json(stamps);
  out["scan_library_stat_only"] = Json(
      *stat_library_folders(root.string(), std::vector<std::string>{"Links", "..", "Missing", "Loose/.", "Empty"}));
  auto loose = find_loose_chapter_series({root.string()});
  std::sort(loose.begin(), loose.end());
  out["loose_chapter_series"] = Json(loose);
  for (const auto& n : names) {
    const fs::path folder = root / n;
    Json& f = out["folders"][n];
    f["with_volumes"] = records(analyze_series(folder, true));
    f["without_volumes"] = records(analyze_series(folder, false));
    f["organized_formats"] = Json(list_series_volumes(folder));
    if (auto volumes = find_volumes_dir(folder)) f["volumes_dir"] = volumes->string();
  }
  std::string text = out.dump(1);
  for (std::size_t at; (at = text.find(root.string())) != std::string::npos;)
    text.replace(at, root.string().size(), "ROOT");
  return text + "\n";
}

TEST(ScanGolden, AVariedLibraryScansAsBefore) {
  TempDir d;
  const fs::path root = d / "library", outside = d / "outside";
  make_library(root, outside);
  fix_times({root, outside});
  const std::string got = scan_everything(root);
  if (std::getenv("PAGELIN_UPDATE_GOLDEN")) {
    fs::create_directories(kGolden.parent_path());
    std::ofstream(kGolden, std::ios::binary) << got;
  }
  std::ifstream in(kGolden, std::ios::binary);
  ASSERT_TRUE(in) << "no golden file at " << kGolden;
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_EQ(got, want.str());
}

}  // namespace
}  // namespace pln
