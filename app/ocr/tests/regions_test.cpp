#include <gtest/gtest.h>

#include "ocr/regions.hpp"
#include "ocr/testing/grey_canvas.hpp"

namespace pln {
namespace {

using test_grey::Canvas;

// A profile built from runs of (count, rows).
std::vector<std::uint32_t> profile(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> runs) {
  std::vector<std::uint32_t> p;
  for (auto [count, rows] : runs) p.insert(p.end(), rows, count);
  return p;
}

TEST(Regions, MergeShortSegments) {
  struct Case {
    const char* name;
    std::vector<Segment> in, out;
  } cases[] = {
      {"a short middle one goes across the smaller gap", {{0, 10}, {12, 14}, {20, 40}}, {{0, 14}, {20, 40}}},
      {"with equal gaps it goes to the one above", {{0, 10}, {13, 15}, {18, 40}}, {{0, 15}, {18, 40}}},
      {"nearer the one below", {{0, 10}, {16, 18}, {19, 40}}, {{0, 10}, {16, 40}}},
      {"the first merges with the second", {{0, 2}, {10, 30}, {40, 60}}, {{0, 30}, {40, 60}}},
      {"the last with the one before", {{0, 20}, {30, 50}, {55, 57}}, {{0, 20}, {30, 57}}},
      {"all long enough", {{0, 20}, {30, 50}}, {{0, 20}, {30, 50}}},
      {"one short one stays alone", {{0, 2}}, {{0, 2}}},
  };
  for (const auto& c : cases) EXPECT_EQ(merge_short_segments(c.in, 5), c.out) << c.name;
}

TEST(Regions, FindCuts) {
  // Extent 100 across: blank is at most 1 ink pixel, light at most 25, heavy at least 50. Minimum gap 3,
  // minimum size 20, minimum art gap 2.
  struct Case {
    const char* name;
    std::vector<std::uint32_t> ink;
    std::vector<std::uint8_t> clean;  // empty: all clean
    std::vector<std::uint32_t> art;   // empty: as the ink
    std::vector<Segment> cuts;
  } cases[] = {
      {"a white band of the minimum gap cuts", profile({{30, 25}, {0, 3}, {30, 25}}), {}, {}, {{0, 25}, {28, 53}}},
      {"a narrower band is bridged", profile({{30, 25}, {1, 2}, {30, 25}}), {}, {}, {{0, 52}}},
      {"blank rows at the ends are not segments",
       profile({{0, 4}, {30, 25}, {0, 5}, {30, 25}, {0, 4}}),
       {},
       {},
       {{4, 29}, {34, 59}}},
      {"a short piece joins its neighbour",
       profile({{30, 25}, {0, 3}, {30, 5}, {0, 4}, {30, 25}}),
       {},
       {},
       {{0, 33}, {37, 62}}},
      {"light rows between frame lines cut though ink crosses them",
       profile({{30, 20}, {60, 1}, {10, 5}, {60, 1}, {30, 20}}),
       {},
       {},
       {{0, 21}, {26, 47}}},
      {"the same with dirty edges does not",
       profile({{30, 20}, {60, 1}, {10, 5}, {60, 1}, {30, 20}}),
       [] {
         std::vector<std::uint8_t> e(47, 1);
         for (int i = 21; i < 24; ++i) e[i] = 0;  // 2 of 5 clean: under 60 %
         return e;
       }(),
       profile({{30, 47}}),
       {{0, 47}}},
      {"edges clean on 3 of 5 rows are enough",
       profile({{30, 20}, {60, 1}, {10, 5}, {60, 1}, {30, 20}}),
       [] {
         std::vector<std::uint8_t> e(47, 1);
         for (int i = 21; i < 23; ++i) e[i] = 0;
         return e;
       }(),
       {},
       {{0, 21}, {26, 47}}},
      {"no frame line near the light rows", profile({{30, 20}, {10, 5}, {30, 20}}), {}, profile({{30, 45}}), {{0, 45}}},
      {"a gutter only the artwork shows",
       profile({{30, 20}, {60, 1}, {40, 3}, {60, 1}, {30, 20}}),
       {},
       profile({{30, 21}, {0, 3}, {30, 21}}),
       {{0, 21}, {24, 45}}},
  };
  for (const auto& c : cases) {
    const std::size_t n = c.ink.size();
    std::vector<std::uint8_t> clean = c.clean.empty() ? std::vector<std::uint8_t>(n, 1) : c.clean;
    std::vector<std::uint32_t> art = c.art.empty() ? c.ink : c.art;
    EXPECT_EQ(find_cuts(c.ink, clean, 100, 3, 20, art, 2), c.cuts) << c.name;
  }
}

std::vector<PixelRect> regions_of(const GreyImage& page, bool rtl, const GreyImage* whitened = nullptr) {
  std::vector<PixelRect> out;
  segment_regions(page, whitened ? *whitened : page, {0, 0, page.width, page.height}, rtl,
                  cut_params(page.width, page.height), 0, out);
  return out;
}

TEST(Regions, Pages) {
  Canvas white(500, 500);
  EXPECT_TRUE(regions_of(white.page, false).empty());
  Canvas mark(500, 500);
  mark.fill(100, 100, 300, 111, 0);  // 11 pixels high
  EXPECT_TRUE(regions_of(mark.page, false).empty());
  mark.fill(100, 111, 300, 112, 0);
  EXPECT_EQ(regions_of(mark.page, false), (std::vector<PixelRect>{{100, 100, 300, 112}}));

  // Two framed panels one above the other, 10 white rows apart (the minimum gap is 3).
  Canvas stacked(500, 500);
  stacked.ring(250, 120, 200, 100);
  stacked.ring(250, 340, 200, 100);
  EXPECT_EQ(regions_of(stacked.page, false), (std::vector<PixelRect>{{50, 20, 450, 220}, {50, 240, 450, 440}}));
  EXPECT_EQ(regions_of(stacked.page, true), (std::vector<PixelRect>{{50, 20, 450, 220}, {50, 240, 450, 440}}));

  Canvas side(500, 500);
  side.fill(20, 20, 240, 480, 0);
  side.fill(24, 24, 236, 476, 255);
  side.fill(260, 20, 480, 480, 0);
  side.fill(264, 24, 476, 476, 255);
  const PixelRect left{20, 20, 240, 480}, right{260, 20, 480, 480};
  EXPECT_EQ(regions_of(side.page, false), (std::vector<PixelRect>{left, right}));
  EXPECT_EQ(regions_of(side.page, true), (std::vector<PixelRect>{right, left}));
}

TEST(Regions, AfterEightLevelsTheInkBoxIsKept) {
  // Nested cuts: bands, each cut into strips, and so on; at depth 8 the ink box is appended whole.
  Canvas c(500, 500);
  c.fill(10, 10, 490, 490, 0);
  std::vector<PixelRect> out;
  segment_regions(c.page, c.page, {0, 0, 500, 500}, false, cut_params(500, 500), 8, out);
  EXPECT_EQ(out, (std::vector<PixelRect>{{10, 10, 490, 490}}));
}

TEST(Regions, EnclosedComponents) {
  // Two balloons side by side whose boxes tile 95 % of the rectangle: in a row, in reading direction.
  Canvas apart(400, 400);
  apart.ring(100, 200, 95, 200);
  apart.ring(300, 200, 95, 200);
  const PixelRect left{5, 0, 195, 400}, right{205, 0, 395, 400};
  EXPECT_EQ(split_components(apart.page, {0, 0, 400, 400}, false), (std::vector<PixelRect>{left, right}));
  EXPECT_EQ(split_components(apart.page, {0, 0, 400, 400}, true), (std::vector<PixelRect>{right, left}));

  // Narrower balloons cover 70 % of the rectangle: under 85 %, no split.
  Canvas sparse(400, 400);
  sparse.ring(70, 200, 70, 200);
  sparse.ring(330, 200, 70, 200);
  EXPECT_FALSE(split_components(sparse.page, {0, 0, 400, 400}, false));

  // One balloon: a single component is no split.
  Canvas one(400, 400);
  one.ring(200, 200, 200, 200);
  EXPECT_FALSE(split_components(one.page, {0, 0, 400, 400}, false));

  // Balloons stacked in two rows, the lower row read right to left on such pages.
  Canvas grid(400, 400);
  grid.ring(100, 100, 95, 95);
  grid.ring(300, 100, 95, 95);
  grid.ring(200, 300, 195, 95);
  EXPECT_EQ(split_components(grid.page, {0, 0, 400, 400}, true),
            (std::vector<PixelRect>{{205, 5, 395, 195}, {5, 5, 195, 195}, {5, 205, 395, 395}}));
}

}  // namespace
}  // namespace pln
