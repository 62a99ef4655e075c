#include <gtest/gtest.h>

#include "ocr/reading_order.hpp"
#include "ocr/testing/grey_canvas.hpp"

namespace pln {
namespace {

using test_grey::Canvas;

OcrBox box(std::string text, const OcrRect& r) { return test_grey::box_at(std::move(text), r); }

std::vector<std::string> texts(const std::vector<OcrBox>& boxes) {
  std::vector<std::string> out;
  for (const auto& b : boxes) out.push_back(b.text);
  return out;
}

TEST(ReadingOrder, Rows) {
  struct Case {
    const char* name;
    std::vector<OcrRect> rects;
    bool rtl;
    std::vector<std::size_t> order;
  } cases[] = {
      {"tops within 0.6 of the height: one row, left to right",
       {{0.5, 0.12, 0.1, 0.1}, {0.1, 0.1, 0.1, 0.1}, {0.3, 0.15, 0.1, 0.1}},
       false,
       {1, 2, 0}},
      {"right to left: the largest left edge first",
       {{0.5, 0.12, 0.1, 0.1}, {0.1, 0.1, 0.1, 0.1}, {0.3, 0.15, 0.1, 0.1}},
       true,
       {0, 2, 1}},
      {"overlap of exactly 0.4 of the smaller height starts a new row",
       {{0.1, 0.375, 0.1, 0.625}, {0.5, 0, 0.1, 0.625}},
       false,
       {1, 0}},
      {"overlap just above 0.4 joins", {{0.1, 0.37, 0.1, 0.625}, {0.5, 0, 0.1, 0.625}}, false, {0, 1}},
      {"rows from the top even right to left",
       {{0.1, 0.5, 0.1, 0.1}, {0.6, 0.5, 0.1, 0.1}, {0.1, 0.1, 0.1, 0.1}},
       true,
       {2, 1, 0}},
      {"same top and left keep their order", {{0.1, 0.1, 0.1, 0.1}, {0.1, 0.1, 0.2, 0.1}}, true, {0, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(order_in_rows(c.rects, c.rtl), c.order) << c.name;
}

TEST(ReadingOrder, GroupBoxAndUnionFind) {
  const std::vector<OcrRect> rects{{0.1, 0.2, 0.1, 0.1}, {0.5, 0.1, 0.2, 0.05}, {0.0, 0.9, 0.05, 0.05}};
  const std::vector<std::size_t> members{0, 1};
  const OcrRect g = group_box(members, rects);
  EXPECT_DOUBLE_EQ(g.x, 0.1);
  EXPECT_DOUBLE_EQ(g.y, 0.1);
  EXPECT_DOUBLE_EQ(g.w, 0.6);
  EXPECT_DOUBLE_EQ(g.h, 0.2);
  UnionFind sets(4);
  sets.join(0, 1);
  sets.join(2, 3);
  EXPECT_EQ(sets.root(0), sets.root(1));
  EXPECT_NE(sets.root(1), sets.root(2));
  sets.join(1, 2);
  EXPECT_EQ(sets.root(0), sets.root(3));
}

TEST(ReadingOrder, ASingleBoxComesBackUnmeasured) {
  Canvas c(10, 10);  // far too small to measure anything: nothing is read
  auto out = reading_order(c.page, {box("a", {0.1, 0.1, 0.5, 0.5})}, {}, false);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].text, "a");
}

TEST(ReadingOrder, BoxesOfOneBalloonAreReadTogether) {
  // A tall balloon on the left holding two boxes, one above the other; a small balloon on the right whose
  // box lies between them in height. Without clusters the right box would come second.
  Canvas c(600, 400);
  c.ring(150, 180, 110, 130);
  c.letters(110, 100, 190, 126);
  c.letters(110, 230, 190, 256);
  c.ring(450, 160, 90, 60);
  c.letters(410, 150, 490, 176);
  std::vector<OcrBox> boxes{box("lower", c.frac(110, 230, 190, 256)), box("right", c.frac(410, 150, 490, 176)),
                            box("upper", c.frac(110, 100, 190, 126))};
  EXPECT_EQ(texts(reading_order(c.page, boxes, {}, false)), (std::vector<std::string>{"upper", "lower", "right"}));
  EXPECT_EQ(texts(reading_order(c.page, boxes, {}, true)), (std::vector<std::string>{"right", "upper", "lower"}));
}

TEST(ReadingOrder, BalloonsSideBySideJoinWithinTheTolerance) {
  // Page 800 × 300, tolerance S = 6.4 pixels. Balloons A and B share a wall `wall` pixels thick, so their
  // measured insides stand wall + 2 pixels apart; C stands alone on the left, level with neither. Joined,
  // A and B form one cluster that shares C's row: C, B, A. Apart, B's row comes first: B, C, A.
  for (auto [wall, joined] : {std::pair{4L, true}, {5L, false}}) {
    Canvas c(800, 300);
    c.fill(20, 60, 185, 240, 0);
    c.fill(25, 65, 180, 235, 255);
    c.fill(200, 60, 480, 240, 0);
    c.fill(205, 65, 335, 235, 255);
    const long b0 = 335 + wall;
    c.fill(b0, 65, 470, 235, 255);
    c.letters(70, 150, 130, 176);
    c.letters(240, 180, 300, 206);
    c.letters(b0 + 40, 80, b0 + 100, 106);
    std::vector<OcrBox> boxes{box("A", c.frac(240, 180, 300, 206)), box("B", c.frac(b0 + 40, 80, b0 + 100, 106)),
                              box("C", c.frac(70, 150, 130, 176))};
    const std::vector<std::string> expected =
        joined ? std::vector<std::string>{"C", "B", "A"} : std::vector<std::string>{"B", "C", "A"};
    EXPECT_EQ(texts(reading_order(c.page, boxes, {}, false)), expected) << wall;
  }
}

TEST(ReadingOrder, DiagonalBalloonsNeverJoin) {
  // Two balloons touching at a corner only: apart in both directions by one pixel of interior.
  Canvas c(600, 400);
  c.fill(50, 50, 300, 200, 0);
  c.fill(55, 55, 295, 195, 255);
  c.fill(296, 196, 560, 380, 0);
  c.fill(301, 201, 555, 375, 255);
  std::vector<OcrBox> boxes{box("lower", c.frac(400, 250, 460, 276)), box("upper", c.frac(150, 150, 210, 176)),
                            box("mid", c.frac(20, 240, 40, 260))};
  c.letters(400, 250, 460, 276);
  c.letters(150, 150, 210, 176);
  // Were they one cluster, "mid" (its own, unmeasured) would come before or after both, never between.
  auto order = texts(reading_order(c.page, boxes, {}, false));
  EXPECT_EQ(order, (std::vector<std::string>{"upper", "mid", "lower"}));
}

}  // namespace
}  // namespace pln
