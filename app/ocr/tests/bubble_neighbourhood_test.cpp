/*
 * Tests the scan for a lone upright stroke just above a text box, and the lookup of the balloon
 * interior around each rectangle. The stroke cases share one box position, so the drawing, the
 * line height, the interior or the dark flag alone decides each result. Several cases differ by a
 * single pixel to hold a limit from both sides.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "ocr/bubble_neighbourhood.hpp"
#include "ocr/testing/grey_canvas.hpp"

namespace pln {
namespace {

using test_grey::Canvas;

// A box 40 × 30 pixels with its top at row 150 on a 400 × 300 page, lines 20 pixels high: the band runs
// over rows 116 to 147 and columns 172 to 228.
OcrBox box_below_band(double line_px = 20) {
  OcrBox b;
  b.text = "Think so.";
  b.x = 180.0 / 400;
  b.y = 150.0 / 300;
  b.w = 40.0 / 400;
  b.h = 30.0 / 300;
  // Distances scale with the line height: 1.7 × 20 = 34 rows above the top at row 150 gives the
  // band's first row, 116, and 1.4 × 20 = 28 columns either side of the centre, 200, gives 172 to
  // 228.
  b.line_h = line_px / 300;
  return b;
}

TEST(BubbleNeighbourhood, LoneStrokeAboveTheBox) {
  const OcrRect roomy{0.05, 0.05, 0.9, 0.9};
  struct Case {
    const char* name;
    std::function<void(Canvas&)> draw;
    double line_px = 20;
    OcrRect interior = {0.05, 0.05, 0.9, 0.9};
    // A case that stops after its drawing takes these defaults: 20-pixel lines, a roomy interior
    // and no stroke expected.
    bool expect = false;
  } cases[] = {
      {"a stroke a line tall, a quarter as wide, centred", [](Canvas& c) { c.fill(198, 122, 203, 142, 0); }, 20, roomy,
       true},
      {"beside a speck of three pixels",
       [](Canvas& c) {
         c.fill(198, 122, 203, 142, 0);
         // The end column is exclusive, so this speck is three pixels in one row; the next case
         // drops one column and the stroke counts again.
         c.fill(180, 130, 183, 131, 0);
       }},
      {"beside a speck of two pixels",
       [](Canvas& c) {
         c.fill(198, 122, 203, 142, 0);
         c.fill(180, 130, 182, 131, 0);
       },
       20, roomy, true},
      {"touching the band's top", [](Canvas& c) { c.fill(198, 116, 203, 136, 0); }},
      {"as wide as 0.6 of its height", [](Canvas& c) { c.fill(194, 122, 206, 142, 0); }},
      {"shifted sideways by 13 pixels", [](Canvas& c) { c.fill(211, 122, 216, 142, 0); }},
      {"shifted sideways by 12 pixels", [](Canvas& c) { c.fill(210, 122, 215, 142, 0); }, 20, roomy, true},
      {"lines under 6 pixels", [](Canvas& c) { c.fill(199, 140, 201, 146, 0); }, 5.9, roomy},
      {"interior beginning under 1.7 lines above", [](Canvas& c) { c.fill(198, 122, 203, 142, 0); }, 20,
       OcrRect{0.05, 115.0 / 300, 0.9, 0.5}},
      {"interior narrower than 1.4 lines beside the centre", [](Canvas& c) { c.fill(198, 122, 203, 142, 0); }, 20,
       OcrRect{175.0 / 400, 0.05, 0.5, 0.9}},
      {"nothing there", [](Canvas&) {}},
  };
  for (const auto& c : cases) {
    Canvas canvas(400, 300);
    c.draw(canvas);
    EXPECT_EQ(scan_box_neighbourhood(canvas.page, box_below_band(c.line_px), c.interior, false), c.expect) << c.name;
  }
}

TEST(BubbleNeighbourhood, OnADarkGroundTheStrokeIsLight) {
  Canvas c(400, 300, 0);
  c.fill(198, 122, 203, 142, 200);
  EXPECT_TRUE(scan_box_neighbourhood(c.page, box_below_band(), {0.05, 0.05, 0.9, 0.9}, true));
  EXPECT_FALSE(scan_box_neighbourhood(c.page, box_below_band(), {0.05, 0.05, 0.9, 0.9}, false));
}

TEST(BubbleNeighbourhood, InteriorsOnePerRectangle) {
  Canvas c(400, 300);
  c.ring(100, 150, 80, 60);
  c.letters(70, 137, 130, 163);
  c.letters(270, 137, 330, 163);  // no balloon around this one
  const std::vector<OcrRect> rects{c.frac(70, 137, 130, 163), c.frac(270, 137, 330, 163)};
  auto interiors = bubble_interiors(c.page, rects, rects);
  ASSERT_EQ(interiors.size(), 2u);
  EXPECT_NEAR(interiors[0].x, 24.0 / 400, 3.0 / 400);
  // A rectangle without a balloon keeps its place in the result, marked by a NaN x and zero width,
  // so indices still match the input.
  EXPECT_TRUE(std::isnan(interiors[1].x));
  EXPECT_EQ(interiors[1].w, 0);
}

}  // namespace
}  // namespace pln
