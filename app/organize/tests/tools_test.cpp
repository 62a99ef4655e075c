/*
 * Exercises the organizer's filesystem side on real temporary trees: listing the series that can
 * be organized, comparing a plan with the chapters on disk, and undoing a run by moving its
 * volumes to the trash. Helpers build chapter folders and zip volumes with tiny pages, then the
 * tests inspect both the answer and what is left on disk. UndoTree keeps library and trash inside
 * one temporary directory, so an undo can be followed from the series folder to the place where
 * the file lands.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "archive/testing/fixtures.hpp"
#include "library/names.hpp"
#include "organize/organize_tools.hpp"
#include "platform/testing/scoped_env.hpp"

namespace pln {
namespace {

namespace fs = std::filesystem;
using namespace fixtures;

// Takes the numbers as text so that folder names keep their exact digits, which the tolerance
// check needs for names such as "2.0000001".
void chapter_folders(const fs::path& series, std::vector<std::string> numbers) {
  for (const auto& n : numbers) write_file(series / ("Chapter " + n) / "01.png", make_png(2, 2, 1));
}

std::vector<std::string> titles(const std::vector<OrganizeCandidate>& list) {
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(c.title);
  return out;
}

TEST(OrganizeCandidates, KeepsOnlySeriesFoldersWithChaptersSortedByLowerCaseTitle) {
  TempDir dir;
  const fs::path root = dir.path() / "lib";
  // Of these entries only Series A may be listed. The others are a hidden folder, two folders
  // named like output that happen to hold a chapter, a chapter folder lying directly in the root,
  // a folder without chapters and a plain file.
  chapter_folders(root / "Series A", {"1", "2", "3"});
  chapter_folders(root / ".hidden", {"1"});
  chapter_folders(root / "volumes cbz", {"1"});
  chapter_folders(root / "Chapter 12", {"1"});
  chapter_folders(root / "optimized webp (q80)", {"1"});
  fs::create_directories(root / "Notes");
  write_file(root / "loose.cbz", "not a folder");

  auto list = organize_candidates(root);
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(Json((*list)[0]).dump(),
            Json({{"title", "Series A"}, {"path", (root / "Series A").string()}, {"chapters", 3}, {"organized", false}})
                .dump());

  const fs::path other = dir.path() / "other";
  // Created out of order, so that the expected order has to come from the sort.
  for (auto name : {"beta", "Alpha", "alpha2"}) chapter_folders(other / name, {"1"});
  // A volume inside the output folder is what marks beta as organized; Alpha has none and stays
  // false.
  write_file(other / "beta" / "volumes cbz" / "beta_v01.cbz", make_zip({{"001.png", make_png(2, 2, 1)}}).bytes);
  list = organize_candidates(other);
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(titles(*list), (std::vector<std::string>{"Alpha", "alpha2", "beta"}));
  EXPECT_FALSE((*list)[0].organized);
  EXPECT_TRUE((*list)[2].organized);
}

TEST(OrganizeCandidates, RootThatIsNoFolder) {
  TempDir dir;
  write_file(dir.path() / "file", "x");
  // The length argument keeps the NUL byte inside the third path; without it the string would end
  // after "a".
  for (const fs::path& p : {dir.path() / "file", dir.path() / "missing", fs::path(std::string("a\0b", 3))})
    EXPECT_EQ(organize_candidates(p).error(), "Not a folder: " + path_text(p));
}

// Uses EXPECT because ASSERT needs a function returning void. On an error the test is marked
// failed and an empty list comes back.
std::vector<VolumeCompleteness> completeness(const fs::path& series, std::vector<PlanVolume> plan) {
  auto r = plan_completeness(series, plan);
  EXPECT_TRUE(r) << r.error();
  return r.value_or(std::vector<VolumeCompleteness>{});
}

TEST(PlanCompleteness, CountsPlanChaptersWithinTheToleranceInPlanOrder) {
  TempDir dir;
  const fs::path series = dir.path() / "Series";
  chapter_folders(series, {"1", "2", "3"});
  // Volume 1 expects four chapters and lacks 2.5. A chapter the plan names twice counts twice, so
  // volume 3 expects 2 and misses 4 both times; volume 2, without chapters, still gets its row.
  auto r = completeness(series, {{1, {1, 2, 2.5, 3}}, {2, {}}, {3, {4, 4}}});
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(Json(r).dump(), R"([{"n":1,"expected":4,"present":3,"missing":[2.5]},)"
                            R"({"n":2,"expected":0,"present":0,"missing":[]},)"
                            R"({"n":3,"expected":2,"present":0,"missing":[4.0,4.0]}])");

  const struct {
    const char* chapter;
    // The two names lie 0.0000001 and 0.00001 away from 2, one on either side of the tolerance.
    bool counts_as_two;
  } near[] = {{"2.0000001", true}, {"2.00001", false}};
  for (const auto& c : near) {
    const fs::path s = dir.path() / c.chapter;
    chapter_folders(s, {"1", c.chapter});
    EXPECT_EQ(completeness(s, {{1, {2}}})[0].present, c.counts_as_two ? 1u : 0u) << c.chapter;
  }
  EXPECT_EQ(plan_completeness(dir.path() / "missing", {}).error(),
            "Not a folder: " + (dir.path() / "missing").string());
}

TEST(PlanCompleteness, ChaptersInsideAVolumeArchiveTakeThatPlanVolumesNumbers) {
  TempDir dir;
  const fs::path series = dir.path() / "Series";
  std::vector<ZipItem> items;
  // Chapters 1 to 4 inside the archive stand for the first four of plan volume 3: 1 becomes 10, 4
  // becomes 13, which leaves 14 and 15 missing.
  for (int c = 1; c <= 4; ++c) items.push_back({fmt::format("Chapter {}/01.png", c), make_png(2, 2, 1)});
  write_file(series / "Series Vol. 3.cbz", make_zip(items).bytes);

  auto r = completeness(series, {{3, {10, 11, 12, 13, 14, 15}}});
  EXPECT_EQ(r[0].present, 4u);
  EXPECT_EQ(r[0].missing, (std::vector<double>{14, 15}));
  // Without a volume 3 in the plan the chapters keep their own numbers.
  r = completeness(series, {{1, {1, 2, 10}}});
  // Chapters 1 and 2 match. 3 and 4 are in the archive but not in this plan, and without
  // renumbering nothing reaches 10.
  EXPECT_EQ(r[0].present, 2u);
  EXPECT_EQ(r[0].missing, (std::vector<double>{10}));
}

// A volume archive holding a single chapter is listed as one whole file; its volume number is no chapter's.
TEST(PlanCompleteness, AOneChapterVolumeArchiveHoldsTheChapterItNames) {
  const std::vector<PlanVolume> plan = {{1, {1, 2}}, {2, {3, 4}}};
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::vector<std::string>>> files;  // archive → its entries
    std::vector<std::size_t> present;
    std::vector<std::vector<double>> missing;
  };
  // In the last two rows nothing inside the archive names a chapter of volume 2, so the file
  // counts as that volume's first chapter, 3, and 4 is missing. Where folder or page names do give
  // chapter 4, that one is present and 3 is missing.
  const std::vector<Case> cases = {
      {"chapter folders inside",
       {{"Tide Vol. 01.cbz", {"Chapter 1/01.png"}}, {"Tide Vol. 02.cbz", {"Chapter 3/01.png"}}},
       {1, 1},
       {{2}, {4}}},
      {"the volume's second chapter",
       {{"Tide Vol. 02.cbz", {"Chapter 4/01.png", "Chapter 4/02.png"}}},
       {0, 1},
       {{1, 2}, {3}}},
      {"numbered page names", {{"Tide Vol. 02.cbz", {"0004_001.png", "0004_002.png"}}}, {0, 1}, {{1, 2}, {3}}},
      {"pages that name no chapter", {{"Tide Vol. 02.cbz", {"001.png", "002.png"}}}, {0, 1}, {{1, 2}, {4}}},
      {"a chapter the plan puts elsewhere", {{"Tide Vol. 02.cbz", {"Chapter 9/01.png"}}}, {0, 1}, {{1, 2}, {4}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path series = dir.path() / "Tide";
    for (const auto& [name, entries] : c.files) {
      std::vector<ZipItem> items;
      for (const auto& e : entries) items.push_back({e, make_png(2, 2, 1)});
      write_file(series / name, make_zip(items).bytes);
    }
    auto r = completeness(series, plan);
    ASSERT_EQ(r.size(), 2u);
    for (std::size_t v = 0; v < 2; ++v) {
      EXPECT_EQ(r[v].present, c.present[v]) << "volume " << v + 1;
      EXPECT_EQ(r[v].missing, c.missing[v]) << "volume " << v + 1;
    }
  }
}

// A library root holding a series; the trash lives beside it in the fixture.
struct UndoTree {
  // Members are initialized in this order and later ones use earlier ones. The directory also
  // outlives the environment override, as destruction runs backwards.
  TempDir dir;
  // Canonical, so that a symlink in the temporary directory's own path makes no difference when
  // paths are compared.
  fs::path lib = fs::canonical(dir.path()) / "lib";
  fs::path series = lib / "Series";
  testing::ScopedEnv data{"XDG_DATA_HOME", (fs::canonical(dir.path()) / "data").string()};
  std::vector<fs::path> roots() const { return {lib}; }
  // An empty folder name puts the file directly into the series folder.
  fs::path vol(const std::string& folder, const std::string& name) {
    const fs::path p = series / folder / name;
    write_file(p, "volume");
    return p;
  }
  fs::path trashed(const std::string& name) const { return dir.path() / "data" / "Trash" / "files" / name; }
  Result<std::uint64_t> undo(const fs::path& s, const std::vector<std::string>& files) const {
    return undo_organize(roots(), s, files, move_to_trash);
  }
};

TEST(UndoOrganize, DeletesTheRunsVolumesOnceAndCountsThem) {
  UndoTree t;
  const auto a = t.vol("volumes cbz", "s_v01.cbz"), b = t.vol("Volumes PDF", "s_v02.PDF");
  const auto notes = t.vol("volumes cbz", "notes.txt");
  // The list also names an output folder itself, which is neither counted nor refused. The PDF
  // volume's folder and extension are in another letter case and still match.
  const std::vector<std::string> files{a.string(), b.string(), (t.series / "volumes cbz").string()};
  EXPECT_EQ(t.undo(t.series, files).value(), 2u);
  EXPECT_FALSE(fs::exists(a));
  EXPECT_FALSE(fs::exists(b));
  EXPECT_EQ(read_file(t.trashed("s_v01.cbz")), "volume");  // restorable from the trash
  EXPECT_EQ(read_file(t.trashed("s_v02.PDF")), "volume");
  EXPECT_TRUE(fs::exists(notes));
  EXPECT_TRUE(fs::is_directory(t.series / "volumes cbz"));
  EXPECT_FALSE(fs::exists(t.series / "Volumes PDF"));  // left empty, so it goes too
  EXPECT_EQ(t.undo(t.series, files).value(), 0u);
}

TEST(UndoOrganize, RefusesFilesOutsideTheSeriesOutputFolders) {
  UndoTree t;
  write_file(t.lib / "other" / "x.cbz", "keep");
  // This folder has to exist for the first ".." path below to resolve to the real file in other.
  fs::create_directories(t.series / "volumes cbz");
  const fs::path outside = t.lib / "elsewhere";
  write_file(outside / "y.cbz", "keep");
  fs::create_directory_symlink(outside, t.series / "volumes epub");
  const std::string refused[] = {
      (t.series / "volumes cbz" / ".." / ".." / "other" / "x.cbz").string(),
      t.vol("volumes", "s_v01.cbz").string(),
      t.vol("", "s_v01.cbz").string(),
      t.vol("volumes cbz", "notes.txt").string(),
      (t.series / "volumes epub" / "y.cbz").string(),  // a volumes folder that leads out of the series
      // Refused whether or not they name a file now: the caller tells a refused path from one gone.
      (t.series / "volumes pdf" / ".." / ".." / "other" / "x.cbz").string(),
      (t.series / "volumes cbz" / ".." / "gone.cbz").string(),
      (t.series / "volumes cbz" / "gone.txt").string(),
      (t.series / "gone.cbz").string(),
  };
  const auto good = t.vol("volumes cbz", "s_v02.cbz").string();
  for (const auto& f : refused) {
    // A refusal anywhere in the list moves nothing, not even the files before it.
    const bool there = fs::exists(f);
    EXPECT_EQ(t.undo(t.series, {good, f}).error(), "Refusing to delete a file outside Pagelin output: " + f);
    // Some of these paths never existed, so the check is that existence is unchanged, not that the
    // file is there.
    EXPECT_EQ(fs::exists(f), there) << f;
    EXPECT_TRUE(fs::exists(good)) << f;
  }
  // A volume already gone from its own folder is passed over.
  EXPECT_EQ(t.undo(t.series, {(t.series / "volumes cbz" / "gone.cbz").string()}).value(), 0u);
  EXPECT_TRUE(t.undo(t.lib / "missing", {}).error().starts_with("Could not open series folder: "));
}

TEST(UndoOrganize, RemovesALinkNotItsTarget) {
  UndoTree t;
  const fs::path target = t.lib / "keep.cbz";
  write_file(target, "keep");
  fs::create_directories(t.series / "volumes cbz");
  const fs::path link = t.series / "volumes cbz" / "s_v01.cbz";
  fs::create_symlink(target, link);
  EXPECT_EQ(t.undo(t.series, {link.string()}).value(), 1u);
  // is_symlink looks at the link itself, where exists would follow it to the target.
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(read_file(target), "keep");
}

}  // namespace
}  // namespace pln
