/*
 * Tests how recognised lines become text boxes: noise is dropped, a line running across two
 * columns is cut at a word gap, and near lines are clustered, joined and put in reading order.
 * keep_line, filter_lines and split_spanning_lines are tested alone, the rest through group_lines,
 * which also filters for itself. Coordinates are fractions with y growing downwards, and the
 * expected texts show capitals turned into sentence case.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ocr/line_grouping.hpp"
#include "ocr/ocr_lang.hpp"

namespace pln {
namespace {

OcrLine line(std::string text, double x, double y, double w, double h, float confidence = 1.0f) {
  return OcrLine{std::move(text), x, y, w, h, confidence};
}

std::vector<std::string> box_texts(const std::vector<OcrBox>& boxes) {
  std::vector<std::string> out;
  for (const auto& b : boxes) out.push_back(b.text);
  return out;
}

// Confidence 0.3 is still enough, and NaN fails. Any letter keeps a text, but digits alone do not.
// Without letters, question and exclamation marks, an ellipsis or at least two full stops pass,
// while a single stop or the mixture \"?.\" goes.
TEST(LineGrouping, KeepLine) {
  struct Case {
    const char* text;
    float confidence;
    bool kept;
  } cases[] = {
      {"Hello", 0.3f, true},
      {"Hello", 0.29f, false},
      {"Hello", NAN, false},
      {"?", 1, true},
      {"!?", 1, true},
      {"\u2026", 1, true},
      {"\uff01\uff01", 1, true},
      {" ?! ", 1, true},
      {".", 1, false},
      {"..", 1, true},
      {"...", 1, true},
      {"123", 1, false},
      {"-", 1, false},
      {"   ", 1, false},
      {"", 1, false},
      {"\u00bfQu\u00e9", 1, true},
      {"\u00aa", 1, true},
      {"?.", 1, false},
      {"\u3042", 1, true},
      {"\uc548", 1, true},
      {"\U0001F600", 1, false},
      {"\xff\xfe", 1, false},
      {"\u3002\u3002", 1, false},
  };
  for (const auto& c : cases) EXPECT_EQ(keep_line(line(c.text, 0, 0, 1, 1, c.confidence)), c.kept) << c.text;
  std::vector<OcrLine> lines{line("a", 0, 0, 1, 1), line(".", 0, 0, 1, 1), line("b", 0, 0, 1, 1)};
  filter_lines(lines);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].text, "b");
}

// Two columns of two stacked one-word lines, above a line that runs across both at y 0.5.
std::vector<OcrLine> columns(double left_x, double left_w, double right_x, double right_w, double near_y = 0.44,
                             double far_y = 0.38) {
  // The far line of each column comes before the near one. By default the near lines end at 0.49,
  // just 0.01 above the spanning line.
  return {line("L1", left_x, far_y, left_w, 0.05), line("L2", left_x, near_y, left_w, 0.05),
          line("R1", right_x, far_y, right_w, 0.05), line("R2", right_x, near_y, right_w, 0.05)};
}

// Character positions are estimated by spreading the text evenly over the line's width. In \"AA
// BBBBBB CCCC\", 14 characters over 0.7 take 0.05 each, so the spaces are centred at 0.225 and
// 0.575. The columns leave a gap from 0.3 to 0.6 with its centre at 0.45, and 0.575 is the nearer
// space. A cut needs two stacked lines on both sides.
TEST(LineGrouping, SplitSpanningLines) {
  struct Case {
    const char* name;
    OcrLine spanning;
    std::vector<OcrLine> others;
    std::vector<std::string> pieces;
    double cut_x;
  } cases[] = {
      {"cut at the only gap", line("AAAA BBBB", 0, 0.5, 0.9, 0.05), columns(0, 0.3, 0.6, 0.3), {"AAAA", "BBBB"}, 0.45},
      {"one word is never cut", line("AAAABBBB", 0, 0.5, 0.9, 0.05), columns(0, 0.3, 0.6, 0.3), {"AAAABBBB"}, 0},
      {"the gap nearest the centre wins",
       line("AA BBBBBB CCCC", 0.1, 0.5, 0.7, 0.05),
       columns(0.1, 0.2, 0.6, 0.2),
       {"AA BBBBBB", "CCCC"},
       0.575},
      {"no neighbour near enough",
       line("AAAA BBBB", 0, 0.5, 0.9, 0.05),
       columns(0, 0.3, 0.6, 0.3, 0.38, 0.32),
       {"AAAA BBBB"},
       0},
      {"one stacked line on a side",
       line("AAAA BBBB", 0, 0.5, 0.9, 0.05),
       {line("L1", 0, 0.38, 0.3, 0.05), line("L2", 0, 0.44, 0.3, 0.05), line("R2", 0.6, 0.44, 0.3, 0.05)},
       {"AAAA BBBB"},
       0},
  };
  for (const auto& c : cases) {
    std::vector<OcrLine> lines = c.others;
    // Placed third, so that the pieces are expected at out[2] and out[3] and the lines around them
    // must keep their order.
    lines.insert(lines.begin() + 2, c.spanning);
    auto out = split_spanning_lines(lines);
    ASSERT_EQ(out.size(), lines.size() - 1 + c.pieces.size()) << c.name;
    EXPECT_EQ(out[0].text, "L1") << c.name;
    for (std::size_t i = 0; i < c.pieces.size(); ++i) EXPECT_EQ(out[2 + i].text, c.pieces[i]) << c.name;
    if (c.pieces.size() == 2) {
      const OcrLine& left = out[2];
      const OcrLine& right = out[3];
      EXPECT_DOUBLE_EQ(left.x, c.spanning.x) << c.name;
      EXPECT_DOUBLE_EQ(left.w, c.cut_x - c.spanning.x) << c.name;
      EXPECT_DOUBLE_EQ(right.x, c.cut_x) << c.name;
      EXPECT_DOUBLE_EQ(right.x + right.w, c.spanning.x + c.spanning.w) << c.name;
      EXPECT_EQ(left.y, c.spanning.y);
      EXPECT_EQ(right.h, c.spanning.h);
    }
  }
}

TEST(LineGrouping, AStackedLineAcrossTheGapKeepsTheLineWhole) {
  struct Case {
    double x, w;
    bool cut;
  } cases[] = {
      {0.2, 0.5, false},  // reaches past the band on both sides
      {0.2, 0.3, true},   // ends inside the band (0.45 + 0.135)
      {0.32, 0.5, true},  // starts inside the band
  };
  for (const auto& c : cases) {
    auto lines = columns(0, 0.3, 0.6, 0.3);
    lines.push_back(line("ACROSS", c.x, 0.35, c.w, 0.05));
    lines.push_back(line("AAAA BBBB", 0, 0.5, 0.9, 0.05));
    EXPECT_EQ(split_spanning_lines(lines).size(), lines.size() + (c.cut ? 1 : 0)) << c.x << " " << c.w;
  }
}

// The limit comes from the taller line: 0.9 × 0.0625 would be only 0.05625 and would part the
// first case too. The lower line is passed first, so the joined text must follow position, not
// input order.
TEST(LineGrouping, LinesAreClusteredWithinNineTenthsOfTheTallerHeight) {
  // 0.9 × 0.078125 is exactly 0.0703125, so the limit itself is tested.
  struct Case {
    double second_y;
    std::vector<std::string> boxes;
  } cases[] = {
      {0.25 + 0.078125 + 0.0703125, {"Hello there my friend"}},
      {0.25 + 0.078125 + 0.0703125 + 1.0 / 1024, {"Hello there", "My friend"}},
  };
  for (const auto& c : cases) {
    auto boxes = group_lines(
        {line("MY FRIEND", 0.25, c.second_y, 0.25, 0.0625), line("HELLO THERE", 0.25, 0.25, 0.25, 0.078125)}, false,
        false);
    EXPECT_EQ(box_texts(boxes), c.boxes) << c.second_y;
  }
}

// The vertical gap is 0.01 throughout, well under 0.9 × 0.05, so only the horizontal position
// decides. The needed overlap is 0.3 of the narrower width: the first case's 0.05 passes against
// 0.03 but would fail against 0.3 × 0.4 = 0.12.
TEST(LineGrouping, LinesJoinByHorizontalOverlapOrCloseCentres) {
  struct Case {
    double second_x, second_w;
    std::size_t boxes;
  } cases[] = {
      {0.45, 0.1, 1},   // overlap 0.05 > 0.3 × 0.1
      {0.48, 0.1, 2},   // overlap 0.02
      {0.55, 0.1, 2},   // apart, centres 0.3 apart
      {0.32, 0.02, 1},  // a short line under a long one
  };
  for (const auto& c : cases) {
    auto boxes =
        group_lines({line("FIRST LINE", 0.1, 0.1, 0.4, 0.05), line("SECOND LINE", c.second_x, 0.16, c.second_w, 0.05)},
                    false, false);
    EXPECT_EQ(boxes.size(), c.boxes) << c.second_x;
  }
}

// At 0.171875 the two tall boxes overlap by 0.140625, more than 0.4 × 0.3125 = 0.125, and share a
// row, so the direction orders them. At 0.1875 the overlap is exactly 0.125, and the higher box
// comes first in either direction.
TEST(LineGrouping, BoxesComeInRowsFromTheTopEachRowLeftToRightOrRightToLeft) {
  struct Case {
    bool rtl;
    double b_y;
    std::vector<std::string> order;
  } cases[] = {
      {false, 0.171875, {"Bee", "Aye", "Sea"}},
      {true, 0.171875, {"Aye", "Bee", "Sea"}},
      {false, 0.1875, {"Aye", "Bee", "Sea"}},  // overlap of exactly 0.4 × the height starts a new row
      {true, 0.1875, {"Aye", "Bee", "Sea"}},
  };
  for (const auto& c : cases) {
    auto boxes = group_lines(
        {line("SEA", 0.3, 0.75, 0.1, 0.1), line("AYE", 0.5, 0, 0.1, 0.3125), line("BEE", 0.1, c.b_y, 0.1, 0.3125)},
        c.rtl, false);
    EXPECT_EQ(box_texts(boxes), c.order) << c.rtl << " " << c.b_y;
  }
}

// Being level is not enough to join: these lines have no horizontal overlap and their centres lie
// 0.4 apart.
TEST(LineGrouping, SideBySideLinesOnOneRowStayApart) {
  for (bool rtl : {false, true}) {
    auto boxes =
        group_lines({line("LEFT SIDE", 0.1, 0.1, 0.2, 0.05), line("RIGHT SIDE", 0.5, 0.1, 0.2, 0.05)}, rtl, false);
    std::vector<std::string> expected{"Left side", "Right side"};
    if (rtl) std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(box_texts(boxes), expected);
  }
}

TEST(LineGrouping, NoiseAndRejectedClustersGiveNoBoxes) {
  // With no lines left after filtering, the result is an empty list.
  EXPECT_TRUE(group_lines({}, false, false).empty());
  EXPECT_TRUE(group_lines({line("123", 0, 0, 1, 0.1), line("HELLO", 0, 0.5, 1, 0.1, 0.2f)}, false, false).empty());
  // The upper-case flag reaches the clean-up: a weak lower-case cluster on a capitals page goes.
  auto lines =
      std::vector<OcrLine>{line("well here we go", 0.1, 0.1, 0.3, 0.05), line("GOOD, NOW", 0.6, 0.6, 0.3, 0.05)};
  EXPECT_EQ(box_texts(group_lines(lines, false, true)), std::vector<std::string>{"Good, now"});
  // The same lines give both boxes with the flag off, so the flag alone removes the first.
  EXPECT_EQ(group_lines(lines, false, false).size(), 2u);
}

TEST(LineGrouping, CjkLinesOfOneBubbleJoinWithoutSpaces) {
  // Set before grouping, because group_lines takes no language argument.
  OcrLangScope lang("ja");
  auto boxes = group_lines(
      {line("\u3053\u3093\u306b\u3061\u306f", 0.1, 0.1, 0.2, 0.05), line("\u4e16\u754c\uff01", 0.1, 0.16, 0.15, 0.05)},
      true, false);
  EXPECT_EQ(box_texts(boxes), std::vector<std::string>{"\u3053\u3093\u306b\u3061\u306f\u4e16\u754c\uff01"});
}

}  // namespace
}  // namespace pln
