// Border-trim suggestions on drawn pages.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fixture.hpp"
#include "page_edit/trim.hpp"

namespace pln {
namespace {

using namespace page_edit_test;

struct Rect {
  // With half-open edges the size is a plain difference: {60, 60, 540, 540} is 480 pixels each way
  // and its last inked column is 539.
  std::uint32_t x0, y0, x1, y1;  // half-open
};

// A page of one ground colour with rectangles of ink.
std::string drawn(std::uint32_t w, std::uint32_t h, std::uint8_t ground, std::uint8_t ink, std::vector<Rect> rects) {
  Image img = test_images::solid(w, h, ground, ground, ground);
  // Each pixel takes three bytes, so channel c of (x, y) is at (y * w + x) * 3 + c. Rectangles are
  // not clipped and must lie within the page.
  for (const auto& r : rects)
    for (std::uint32_t y = r.y0; y < r.y1; ++y)
      for (std::uint32_t x = r.x0; x < r.x1; ++x)
        for (int c = 0; c < 3; ++c) img.pixels[(std::size_t(y) * w + x) * 3 + c] = ink;
  return test_images::png(img);
}

// The four expected values are fractions of the page or half in the order left, top, right,
// bottom.
TEST(SuggestTrim, Margins) {
  struct Case {
    const char* what;
    std::string bytes;
    HalfSelector half;
    TrimSuggestion expect;
  };
  // A margin is its measured share less 0.01, held between 0 and 0.25. In the black case the ink
  // starts at x 30 and y 120 of 600, so 0.05 gives 0.04 and 0.2 gives 0.19. A 1% margin drops to 0
  // and a 40% one stops at 0.25. Rows with three content pixels do not count as content, rows with
  // four do. The spread shows why the half matters: 120 pixels are 0.2 of the 600 wide left half
  // but 0.1 of the full 1200.
  const Case cases[] = {
      {"10% white margins",
       drawn(600, 600, 255, 0, {{60, 60, 540, 540}}),
       HalfSelector::Whole,
       {0.09f, 0.09f, 0.09f, 0.09f}},
      {"black margins, other sizes",
       drawn(600, 600, 0, 255, {{30, 120, 600, 480}}),
       HalfSelector::Whole,
       {0.04f, 0.19f, 0.0f, 0.19f}},
      {"1% and 40%", drawn(600, 600, 255, 0, {{6, 240, 594, 594}}), HalfSelector::Whole, {0, 0.25f, 0, 0}},
      {"mid-grey border", drawn(600, 600, 128, 0, {{60, 60, 540, 540}}), HalfSelector::Whole, {0, 0, 0, 0}},
      {"all white", drawn(600, 600, 255, 0, {}), HalfSelector::Whole, {0, 0, 0, 0}},
      {"3 content pixels per row", drawn(600, 600, 255, 0, {{300, 100, 303, 500}}), HalfSelector::Whole, {0, 0, 0, 0}},
      {"4 content pixels per row",
       drawn(600, 600, 255, 0, {{300, 100, 304, 500}}),
       HalfSelector::Whole,
       {0.25f, 100 / 600.f - 0.01f, 0.25f, 100 / 600.f - 0.01f}},
      {"enlarged small page",
       drawn(100, 100, 255, 0, {{10, 10, 90, 90}}),
       HalfSelector::Whole,
       {0.09f, 0.09f, 0.09f, 0.09f}},
      {"left half of a spread",
       drawn(1200, 600, 255, 0, {{120, 60, 600, 540}}),
       HalfSelector::Left,
       {0.19f, 0.09f, 0, 0.09f}},
      {"whole spread",
       drawn(1200, 600, 255, 0, {{120, 60, 600, 540}}),
       HalfSelector::Whole,
       {0.09f, 0.09f, 0.25f, 0.09f}},
      {"too narrow once scaled", drawn(5, 1000, 255, 0, {{1, 100, 4, 900}}), HalfSelector::Whole, {0, 0, 0, 0}},
      {"not an image", "garbage", HalfSelector::Whole, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    auto got = suggest_trim(c.bytes, c.half);
    // The tolerance is smaller than the 0.01 held back from each margin, so a result of 0.1 where
    // 0.09 is expected still fails.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.expect[i], 0.006) << c.what << " side " << i;
  }
}

// The match is exact and case counts: "Left" falls back to the whole page, as does a missing word.
TEST(SuggestTrim, OnlyExactHalfWordsSelectAHalf) {
  EXPECT_EQ(half_selector("left"), HalfSelector::Left);
  EXPECT_EQ(half_selector("right"), HalfSelector::Right);
  EXPECT_EQ(half_selector("Left"), HalfSelector::Whole);
  EXPECT_EQ(half_selector(std::nullopt), HalfSelector::Whole);
}

class TrimCommand : public PageEditTest {};

TEST_F(TrimCommand, AnswersPerItemAndRefusesUnknownPages) {
  const fs::path s = dir / "S";
  put(s / "Chapter 1" / "001.png", drawn(600, 600, 255, 0, {{60, 60, 540, 540}}));
  put(s / "Chapter 1" / "002.png", "damaged");
  // An item may be an array or an object with an id. Answers follow the order of the items, so the
  // damaged page 1 comes first with four zeros and does not spoil the result for page 0.
  Outcome out =
      run("page_trim_suggest", {{"path", s.string()}, {"indices", {0}}, {"items", Json::parse(R"([[1],{"id":0}])")}});
  ASSERT_TRUE(out.ok) << out.value;
  ASSERT_EQ(out.value.size(), 2u);
  EXPECT_EQ(out.value[0], Json::parse("[0.0,0.0,0.0,0.0]"));
  EXPECT_NEAR(out.value[1][0].get<double>(), 0.09, 0.006);

  // The chapter has pages 0 and 1, so id 2 fails the whole call even though the item before it is
  // valid. An unknown chapter index or an item without an id also gives an error, each with its
  // own text.
  EXPECT_EQ(run("page_trim_suggest", {{"path", s.string()}, {"indices", {0}}, {"items", Json::parse(R"([[0],[2]])")}}),
            (Outcome{false, "Invalid page"}));
  EXPECT_EQ(run("page_trim_suggest", {{"path", s.string()}, {"indices", {99}}, {"items", Json::array()}}),
            (Outcome{false, "Nothing to edit here"}));
  Outcome bad = run("page_trim_suggest",
                    {{"path", s.string()}, {"indices", {0}}, {"items", Json::parse(R"([{"half":"left"}])")}});
  EXPECT_EQ(bad.value, "invalid args `items` for command `page_trim_suggest`: missing field `id` at index 0");
}

TEST_F(TrimCommand, ReadsRarPagesOnce) {
  const fs::path s = dir / "S";
  put(s / "Chapter 1.cbr", fixtures::make_rar4({{"a.png", drawn(600, 600, 255, 0, {{60, 60, 540, 540}})},
                                                {"b.png", drawn(600, 600, 0, 255, {{60, 60, 540, 540}})}}));
  Outcome out = run("page_trim_suggest", {{"path", s.string()}, {"indices", {0}}, {"items", Json::parse("[[0],[1]]")}});
  ASSERT_TRUE(out.ok) << out.value;
  // Side 3 is the bottom margin of the second page, whose black ground and white ink make it
  // differ from the first.
  EXPECT_NEAR(out.value[1][3].get<double>(), 0.09, 0.006);
}

}  // namespace
}  // namespace pln
