// Planning an edit: the kept list's checks, where each output page goes and under which name.
#include <gtest/gtest.h>

#include <limits>

#include "fixture.hpp"
#include "page_edit/plan.hpp"

namespace pln {
namespace {

using namespace page_edit_test;

// Chapter A (folder, pages a1..a3 at /s/A) and chapter B (archive /s/B.cbz, pages b1.jpg, b2.jpg).
std::vector<UnitPage> unit() {
  // A page's id in the tests below is its position in this list: 0 to 2 are a1 to a3, 3 and 4 are
  // b1 and b2.
  std::vector<UnitPage> pages;
  for (int i = 1; i <= 3; ++i) {
    fs::path f = fmt::format("/s/A/a{}.png", i);
    // A folder page's entry is its full path, an archive page's only the name inside the archive,
    // so the planned names below come in both forms.
    pages.push_back({"/s/A", false, f.string(), f, 0, std::uint64_t(i - 1)});
  }
  for (int i = 1; i <= 2; ++i)
    pages.push_back({"/s/B.cbz", true, fmt::format("b{}.jpg", i), {}, 1, std::uint64_t(i - 1), true});
  return pages;
}

PageEditKeep whole(std::uint64_t id) { return {id}; }
PageEditKeep half(std::uint64_t id, const char* h) { return {id, 0, h}; }
// Names the destination chapter; a list where only some pages do so is refused, as Refusals
// checks.
PageEditKeep to(std::uint64_t id, std::uint64_t chapter) { return {id, 0, {}, {}, chapter}; }
PageEditKeep vol(std::uint64_t id, const char* name) { return {id, 0, {}, {}, {}, name}; }

std::vector<std::string> names(const EditPlan& p) {
  std::vector<std::string> out;
  for (const auto& pp : p.pages) out.push_back(pp.planned_name);
  return out;
}

TEST(PlanEdit, Refusals) {
  struct Case {
    std::vector<PageEditKeep> keep;
    const char* error;
  };
  // Ids run from 0 to 4, so 5 is the first one out of range. A page may appear twice only as two
  // different halves, and "Left" fails because the half is matched by case. Chapter 7 does not
  // exist, and chapter 1's output may not come before chapter 0's. The blank volume name is quoted
  // as empty because names are trimmed before they are checked.
  const Case cases[] = {
      {{}, "Keep at least one page."},
      {{whole(5)}, "Invalid page list"},
      {{whole(0), whole(0)}, "Invalid page list"},
      {{half(0, "left"), half(0, "left")}, "Invalid page list"},
      {{half(0, "Left")}, "Invalid page list"},
      {{whole(0), half(0, "right")}, "Invalid page list"},
      {{to(0, 0), whole(1)}, "Invalid page list"},
      {{to(0, 7)}, "Invalid page list"},
      {{to(3, 1), to(0, 0)}, "Each chapter's pages must stay together."},
      {{vol(0, "   ")}, "“” can't be used as a volume name."},
      {{vol(0, "a/b")}, "“a/b” can't be used as a volume name."},
      {{vol(0, "..")}, "“..” can't be used as a volume name."},
  };
  for (const auto& c : cases) {
    auto got = plan_edit(unit(), c.keep, "/s");
    ASSERT_FALSE(got) << c.error;
    EXPECT_EQ(got.error(), c.error);
  }
}

TEST(PlanEdit, NamesInExistingChapters) {
  struct Case {
    const char* what;
    std::vector<PageEditKeep> keep;
    std::vector<std::string> names;
  };
  // Names belong to places, not to pages: reversing all five still gives a1 first. When a chapter
  // gets more pages than it has names, the last name is shared out with three-digit counters: five
  // pages over a1, a2, a3 give a1, a2, then a3.000 to a3.002. The halves of one page take .1 and
  // .2 instead.
  const Case cases[] = {
      {"undirected: outputs fill chapters by page order",
       {whole(4), whole(3), whole(2), whole(1), whole(0)},
       {"/s/A/a1.png", "/s/A/a2.png", "/s/A/a3.png", "b1.jpg", "b2.jpg"}},
      {"a swap takes the names in order",
       {whole(1), whole(0), whole(2), whole(3), whole(4)},
       {"/s/A/a1.png", "/s/A/a2.png", "/s/A/a3.png", "b1.jpg", "b2.jpg"}},
      {"both halves of one page",
       {whole(0), half(1, "left"), half(1, "right"), whole(2), whole(3)},
       {"/s/A/a1.png", "/s/A/a2.1.png", "/s/A/a2.2.png", "/s/A/a3.png", "b1.jpg"}},
      {"two pages moved into a chapter of three",
       {to(0, 0), to(1, 0), to(2, 0), to(3, 0), to(4, 0)},
       {"/s/A/a1.png", "/s/A/a2.png", "/s/A/a3.000.png", "/s/A/a3.001.png", "/s/A/a3.002.png"}},
      {"a chapter giving away pages",
       {to(0, 0), to(1, 1), to(2, 1), to(3, 1), to(4, 1)},
       {"/s/A/a1.png", "b1.jpg", "b2.000.jpg", "b2.001.jpg", "b2.002.jpg"}},
  };
  for (const auto& c : cases) {
    auto got = plan_edit(unit(), c.keep, "/s");
    ASSERT_TRUE(got) << c.what << ": " << got.error();
    EXPECT_EQ(names(*got), c.names) << c.what;
  }
  // Output 1 is a2 sent to chapter B: the target is the archive it goes into, while the source
  // still points at the page it is read from.
  auto moved = plan_edit(unit(), {to(0, 0), to(1, 1), to(2, 1), to(3, 1), to(4, 1)}, "/s");
  EXPECT_EQ(moved->pages[1].target, "/s/B.cbz");
  EXPECT_EQ(moved->pages[1].source, 1u);
}

TEST(PlanEdit, DeletedPagesAndTheInPlaceTest) {
  auto same = plan_edit(unit(), {whole(0), whole(1), whole(2), whole(3), whole(4)}, "/s");
  ASSERT_TRUE(same);
  // In place means same pages, same places and no transform, so each of the three plans below
  // changes one thing.
  EXPECT_TRUE(plan_in_place(*same, unit()));
  auto dropped = plan_edit(unit(), {whole(0), whole(2), whole(3), whole(4)}, "/s");
  EXPECT_EQ(dropped->deleted, 1u);
  EXPECT_FALSE(plan_in_place(*dropped, unit()));
  auto rotated = plan_edit(unit(), {whole(0), whole(1), whole(2), whole(3), {4, 90}}, "/s");
  EXPECT_FALSE(plan_in_place(*rotated, unit()));
  // A crop of 0.0005 is dropped as nothing, so the plan still counts as in place.
  auto tiny_crop = plan_edit(
      unit(), {whole(0), whole(1), whole(2), whole(3), {4, 0, {}, std::array<float, 4>{0.0005f, 0, 0, 0}}}, "/s");
  EXPECT_TRUE(plan_in_place(*tiny_crop, unit()));
}

TEST(PlanEdit, NewVolumes) {
  TempDir dir;
  auto pages = unit();
  // New volumes are checked against the disk, so the pages move under a temporary folder.
  // relative_path() drops the leading slash; joining an absolute path would discard the temporary
  // folder.
  for (auto& p : pages) {
    p.source = dir / p.source.relative_path();
    p.file = p.archive ? fs::path() : dir / p.file.relative_path();
    if (!p.archive) p.entry = p.file.string();
  }
  // An upper-case extension comes out in lower case, and an entry without one leaves a bare dot:
  // "0001.png" and "0002." below.
  pages[3].entry = "P1.PNG";
  pages[4].entry = "scan";
  // " Vol 2 " and "Vol 2" are one volume after trimming, numbered on across the page between them.
  // Pages from a folder make a folder, pages from an archive make a .cbz.
  auto got =
      plan_edit(pages, {vol(0, " Vol 2 "), to(2, 0), vol(1, "Vol 2"), vol(3, "Extra"), vol(4, "Extra")}, dir / "s");
  ASSERT_TRUE(got) << got.error();
  ASSERT_EQ(got->volumes.size(), 2u);
  EXPECT_EQ(got->volumes[0].name, "Vol 2");
  EXPECT_EQ(got->volumes[0].path, dir / "s" / "Vol 2");
  EXPECT_FALSE(got->volumes[0].archive);
  EXPECT_EQ(got->volumes[1].path, dir / "s" / "Extra.cbz");
  EXPECT_TRUE(got->volumes[1].archive);
  EXPECT_EQ(names(*got), (std::vector<std::string>{(dir / "s" / "Vol 2" / "0001.png").string(), pages[2].entry,
                                                   (dir / "s" / "Vol 2" / "0002.png").string(), "0001.png", "0002."}));

  // The name accepted above is refused once something stands at that path.
  fs::create_directories(dir / "s" / "Vol 2");
  auto taken = plan_edit(pages, {vol(0, "Vol 2"), to(1, 0)}, dir / "s");
  EXPECT_EQ(taken.error(), (dir / "s" / "Vol 2").string() + " already exists — pick another name for the new volume.");
  // Names that differ only in case are refused, since they would be one folder on a file system
  // that ignores case.
  auto cased = plan_edit(pages, {vol(0, "New"), vol(1, "NEW")}, dir / "s");
  EXPECT_FALSE(cased);

  // Loose pages lie in the series folder: their volume goes inside it.
  for (auto& p : pages)
    if (!p.archive) p.source = dir / "s";
  // A volume otherwise goes beside its source, which here would put it next to the series, at dir
  // / "Loose".
  auto loose = plan_edit(pages, {vol(0, "Loose")}, dir / "s");
  ASSERT_TRUE(loose) << loose.error();
  EXPECT_EQ(loose->volumes[0].path, dir / "s" / "Loose");
}

TEST(PlanEdit, TransformNormalisation) {
  struct Case {
    PageEditKeep keep;
    PageTransform expect;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // Rotation is cut down to whole quarter turns and brought into 0 to 270: 135 gives 90, -90 gives
  // 270. Opposite crops that would leave nothing are scaled down to 0.9 together, so 0.5 and 0.5
  // become 0.45 each. Infinite, negative and tiny sides count as zero, and a crop with no side
  // left is no crop.
  const Case cases[] = {
      {{0, 45}, {}},
      {{0, 135}, {HalfSelector::Whole, {}, 90}},
      {{0, -90}, {HalfSelector::Whole, {}, 270}},
      {{0, 450}, {HalfSelector::Whole, {}, 90}},
      {{0, 0, "right"}, {HalfSelector::Right, {}, 0}},
      {{0, 0, {}, std::array<float, 4>{0.5f, 0, 0.5f, 0}},
       {HalfSelector::Whole, std::array<float, 4>{0.45f, 0, 0.45f, 0}, 0}},
      {{0, 0, {}, std::array<float, 4>{inf, -1, 0.0005f, 0}}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_transform(c.keep), c.expect) << c.keep.rotate;
  EXPECT_EQ(insert_name_suffix("001.jpg", "1"), "001.1.jpg");
  EXPECT_EQ(insert_name_suffix("C:\\s\\c1\\p.png", "000"), "C:\\s\\c1\\p.000.png");
  // The last dot is in the folder's name, so the suffix goes at the end.
  EXPECT_EQ(insert_name_suffix("dir.v/p", "1"), "dir.v/p.1");
}

}  // namespace
}  // namespace pln
