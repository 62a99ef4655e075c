// The maps an edit answers: where each old page went, the chapter renumbering and the new-volume warning.
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "page_edit/result_maps.hpp"

namespace pln {
namespace {

using namespace page_edit_test;

// Chapter 0: /s/Vol 02.cbr (p1..p3); chapter 1: /s/Vol 03.cbz (q1, q2).
std::vector<UnitPage> unit() {
  // Ids follow this order: 0 to 2 are p1 to p3, 3 and 4 are q1 and q2.
  std::vector<UnitPage> pages;
  for (int i = 0; i < 3; ++i)
    pages.push_back({"/s/Vol 02.cbr", true, fmt::format("p{}.jpg", i + 1), {}, 0, std::uint64_t(i)});
  for (int i = 0; i < 2; ++i)
    pages.push_back(
        {"/s/Vol 03.cbz", true, fmt::format("q{}.jpg", i + 1), {}, 1, std::uint64_t(i), true, std::uint64_t(i)});
  return pages;
}

ChapterSource chapter(const char* path) { return {std::nullopt, "", path}; }

PageEditKeep whole(std::uint64_t id) { return {id}; }
PageEditKeep half(std::uint64_t id, const char* h) { return {id, 0, h}; }
PageEditKeep to(std::uint64_t id, std::uint64_t c) { return {id, 0, {}, {}, c}; }
PageEditKeep vol(std::uint64_t id, const char* name) { return {id, 0, {}, {}, {}, name}; }

TEST(ResultMaps, Cases) {
  struct Case {
    const char* what;
    std::vector<PageEditKeep> keep;
    // The chapters listed after the edit, in reading order; a chapter's new number is its position
    // here.
    std::vector<const char*> after;
    // Each row is old chapter, old page, new chapter, new page.
    PageRemap remap;
    ChapterMap chapters;
    std::size_t warnings;
  };
  // Vol 02 was a .cbr before the edit and is listed as a .cbz after it.
  const std::vector<const char*> both = {"/s/Vol 02.cbz", "/s/Vol 03.cbz"};
  // Each old page gets exactly one row, even when deleted: without p2, p3 moves up to page 1 and
  // p2's row points there too. With q1 and q2 gone, nothing follows them, so both point at p3. A
  // split page counts from whichever half comes first in the output. A new volume shifts the
  // chapters behind it: with Vol 01 in front, old chapters 0 and 1 become 1 and 2.
  const Case cases[] = {
      {"a deleted page points at the page that followed it; the converted RAR keeps its entry",
       {whole(0), whole(2), whole(3), whole(4)},
       both,
       {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 2, 0, 1}, {1, 0, 1, 0}, {1, 1, 1, 1}},
       {{0, 0}, {1, 1}},
       0},
      {"the last pages deleted point at the last kept page; their emptied chapter has no entry",
       {whole(0), whole(1), whole(2)},
       {"/s/Vol 02.cbz"},
       {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 2, 0, 2}, {1, 0, 0, 2}, {1, 1, 0, 2}},
       {{0, 0}},
       0},
      {"a split page has one entry, at its first half",
       {half(0, "right"), half(0, "left"), whole(1), whole(2), whole(3), whole(4)},
       both,
       {{0, 0, 0, 0}, {0, 1, 0, 2}, {0, 2, 0, 3}, {1, 0, 1, 0}, {1, 1, 1, 1}},
       {{0, 0}, {1, 1}},
       0},
      {"a page moved to the next chapter",
       {to(0, 0), to(1, 0), to(2, 1), to(3, 1), to(4, 1)},
       both,
       {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 2, 1, 0}, {1, 0, 1, 1}, {1, 1, 1, 2}},
       {{0, 0}, {1, 1}},
       0},
      {"a new volume sorting before its source warns once",
       {vol(0, " Vol 01 "), to(1, 0), to(2, 0), to(3, 1), to(4, 1)},
       {"/s/Vol 01.cbz", "/s/Vol 02.cbz", "/s/Vol 03.cbz"},
       {{0, 0, 0, 0}, {0, 1, 1, 0}, {0, 2, 1, 1}, {1, 0, 2, 0}, {1, 1, 2, 1}},
       {{0, 1}, {1, 2}},
       1},
      {"a new volume sorting after its source does not",
       {vol(0, "Vol 02a"), to(1, 0), to(2, 0), to(3, 1), to(4, 1)},
       {"/s/Vol 02.cbz", "/s/Vol 02a.cbz", "/s/Vol 03.cbz"},
       {{0, 0, 1, 0}, {0, 1, 0, 0}, {0, 2, 0, 1}, {1, 0, 2, 0}, {1, 1, 2, 1}},
       {{0, 0}, {1, 2}},
       0},
      {"a new volume missing from the listing leaves its pages under their old chapter",
       {vol(0, "Lost"), to(1, 0), to(2, 0), to(3, 1), to(4, 1)},
       both,
       {{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 2, 0, 1}, {1, 0, 1, 0}, {1, 1, 1, 1}},
       {{0, 0}, {1, 1}},
       0},
  };
  const std::vector<ChapterSource> before = {chapter("/s/Vol 02.cbr"), chapter("/s/Vol 03.cbz")};
  for (const auto& c : cases) {
    auto plan = plan_edit(unit(), c.keep, "/s");
    ASSERT_TRUE(plan) << c.what << ": " << plan.error();
    // This first remap comes from the plan alone; result_maps then settles the chapter numbers
    // against the new listing.
    auto first = first_remap(unit(), new_positions(*plan, unit().size()));
    std::vector<ChapterSource> after;
    for (const char* p : c.after) after.push_back(chapter(p));
    // The last argument names the converted RAR, so that its old path is matched to the .cbz in
    // the new listing and not taken for a chapter that is gone.
    auto maps = result_maps(unit(), *plan, first, before, after, {"/s/Vol 02.cbr"});
    EXPECT_EQ(maps.remap, c.remap) << c.what;
    EXPECT_EQ(maps.chapter_map, c.chapters) << c.what;
    ASSERT_EQ(maps.warnings.size(), c.warnings) << c.what;
    if (c.warnings)
      EXPECT_EQ(maps.warnings[0],
                "“Vol 01” sorts before the volume it came from, so it reads first. Rename it so it sorts after "
                "(e.g. add a letter after the number: 01a).");
  }
}

TEST(ResultMaps, UndoMapsTurnTheKeptPagesAround) {
  auto plan = plan_edit(unit(), {whole(0), whole(2), whole(3), whole(4)}, "/s");
  ASSERT_TRUE(plan);
  PageRemap remap = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 2, 0, 1}, {1, 0, 1, 0}, {1, 1, 1, 1}};
  // Old pages 1 and 2 both point at new page 1, so swapping the columns alone would give that page
  // two rows. The plan tells which one was really kept, p3, and the deleted page gets no row.
  EXPECT_EQ(undo_remap(remap, *plan), (PageRemap{{0, 0, 0, 0}, {0, 1, 0, 2}, {1, 0, 1, 0}, {1, 1, 1, 1}}));
  // The chapter map has no such doubles here, so each pair is simply swapped.
  EXPECT_EQ(reversed({{0, 1}, {2, 3}}), (ChapterMap{{1, 0}, {3, 2}}));
}

}  // namespace
}  // namespace pln
