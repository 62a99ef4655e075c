#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <set>

#include "image/image.hpp"
#include "ocr/bubble_measure.hpp"
#include "ocr/testing/grey_canvas.hpp"

namespace pln {
namespace {

using test_grey::Canvas;

bool inside(const OcrRect& inner, const OcrRect& outer, double slack = 1e-9) {
  return inner.x >= outer.x - slack && inner.y >= outer.y - slack && inner.x + inner.w <= outer.x + outer.w + slack &&
         inner.y + inner.h <= outer.y + outer.h + slack;
}

// A 400 × 300 page with one balloon around two lines of lettering.
struct Balloon {
  Canvas c{400, 300};
  OcrRect box = c.frac(160, 130, 240, 156);
  Balloon() {
    c.ring(200, 145, 110, 70);
    c.letters(160, 130, 240, 156);
  }
};

TEST(BubbleMeasure, AWhiteBalloonGivesItsInsideTextAreasAndMask) {
  Balloon b;
  auto shape = measure_bubble(b.c.page, b.box, std::vector<OcrRect>{b.box}, false);
  ASSERT_TRUE(shape);
  // The inside is the ellipse less its 4-pixel outline (an erosion pixel more).
  const OcrRect expect = b.c.frac(94, 79, 306, 211);
  EXPECT_NEAR(shape->interior.x, expect.x, 3.0 / 400);
  EXPECT_NEAR(shape->interior.y, expect.y, 3.0 / 300);
  EXPECT_NEAR(shape->interior.w, expect.w, 6.0 / 400);
  EXPECT_NEAR(shape->interior.h, expect.h, 6.0 / 300);
  EXPECT_TRUE(inside(b.box, shape->interior));
  EXPECT_TRUE(inside(shape->fit, shape->interior));
  EXPECT_GE(shape->fit.w * shape->fit.h, 0.4 * b.box.w * b.box.h);

  ASSERT_FALSE(shape->fits.empty());
  EXPECT_LE(shape->fits.size(), 8u);
  std::set<std::tuple<double, double, double, double>> distinct;
  for (std::size_t i = 0; i < shape->fits.size(); ++i) {
    const auto& f = shape->fits[i];
    distinct.insert({f.x, f.y, f.w, f.h});
    if (i) {
      EXPECT_GT(f.h, shape->fits[i - 1].h);
    }
    EXPECT_TRUE(inside(f, shape->interior));
  }
  EXPECT_EQ(distinct.size(), shape->fits.size());

  ASSERT_GT(shape->room.size(), 10u);
  for (std::size_t i = 0; i < shape->room.size(); ++i) {
    EXPECT_LT(shape->room[i][1], shape->room[i][2]);
    if (i) {
      EXPECT_GT(shape->room[i][0], shape->room[i - 1][0]);
    }
  }

  // The mask: grey 0 everywhere, alpha 255 inside, 190 on the rim, 0 outside; as large as bbox.
  const std::string prefix = "data:image/png;base64,";
  ASSERT_TRUE(shape->mask.starts_with(prefix));
  Json j = *shape;
  EXPECT_EQ(j["mask"], shape->mask);
  EXPECT_EQ(j["interior"].size(), 4u);
}

TEST(BubbleMeasure, MaskPixelsAreInnerOrRim) {
  Balloon b;
  auto shape = measure_bubble(b.c.page, b.box, std::vector<OcrRect>{b.box}, false);
  ASSERT_TRUE(shape);
  // Decode the base64 by hand (the program only ever encodes).
  std::string b64 = shape->mask.substr(22), bytes;
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  unsigned buffer = 0;
  int bits = 0;
  for (char ch : b64) {
    if (ch == '=') break;
    buffer = (buffer << 6) | unsigned(alphabet.find(ch));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(char((buffer >> bits) & 0xff));
    }
  }
  auto image = decode_image(bytes, {.keep_alpha = true});
  ASSERT_TRUE(image) << image.error();
  EXPECT_NEAR(image->width, shape->bbox.w * 400, 1e-6);
  EXPECT_NEAR(image->height, shape->bbox.h * 300, 1e-6);
  ASSERT_EQ(image->channels, 4u);
  std::set<int> alphas;
  for (std::size_t i = 0; i < image->pixels.size(); i += 4) {
    EXPECT_EQ(image->pixels[i], 0);
    alphas.insert(image->pixels[i + 3]);
  }
  EXPECT_EQ(alphas, (std::set<int>{0, 190, 255}));
  // The corner pixels of an ellipse's bounding box are outside; the middle is inside.
  EXPECT_EQ(image->pixels[3], 0);
  const std::size_t mid = (std::size_t(image->height / 2) * image->width + image->width / 2) * 4 + 3;
  EXPECT_EQ(image->pixels[mid], 255);
}

TEST(BubbleMeasure, RejectionsAndEdges) {
  struct Case {
    const char* name;
    std::function<void(Canvas&)> draw;
    double x0, y0, x1, y1;
    bool dark;
    bool found;
  } cases[] = {
      {"3 pixels wide", [](Canvas& c) { c.ring(200, 150, 40, 40); }, 198, 140, 201, 160, false, false},
      {"3 pixels high", [](Canvas& c) { c.ring(200, 150, 40, 40); }, 190, 148, 210, 151, false, false},
      {"4 x 4", [](Canvas& c) { c.ring(200, 150, 40, 40); }, 198, 148, 202, 152, false, true},
      {"no paper in the inner fifth (busy ground)",
       [](Canvas& c) {
         for (long y = 0; y < 300; ++y)
           for (long x = 0; x < 400; ++x)
             if ((x / 2 + y / 2) % 2) c.set(x, y, 0);
       },
       170, 130, 230, 170, false, false},
      {"cut off by the page's corner",
       [](Canvas& c) {
         c.ring(40, 30, 130, 110);
         c.letters(20, 20, 80, 46);
       },
       20, 20, 80, 46, false, true},
      {"outline broken away from the page's edges",
       [](Canvas& c) {
         c.ring(200, 150, 80, 60, 4, 0, [](long x, long y) { return x > 260 && y > 140 && y < 160; });
         c.letters(170, 137, 230, 163);
       },
       170, 137, 230, 163, false, false},
      {"no balloon at all", [](Canvas& c) { c.letters(170, 137, 230, 163); }, 170, 137, 230, 163, false, false},
      {"dark balloon with light lettering",
       [](Canvas& c) {
         c.disc(200, 150, 100, 70, 10);
         c.letters(165, 135, 235, 165, 250);
       },
       165, 135, 235, 165, true, true},
      {"dark balloon measured as light",
       [](Canvas& c) {
         c.disc(200, 150, 100, 70, 10);
         c.letters(165, 135, 235, 165, 250);
       },
       165, 135, 235, 165, false, false},
  };
  for (const auto& c : cases) {
    Canvas canvas(400, 300);
    c.draw(canvas);
    const OcrRect box = canvas.frac(c.x0, c.y0, c.x1, c.y1);
    EXPECT_EQ(measure_bubble(canvas.page, box, std::vector<OcrRect>{box}, c.dark).has_value(), c.found) << c.name;
  }
}

TEST(BubbleMeasure, TwoBlocksInOneBalloonShareItAlongTheMiddle) {
  Canvas c(400, 300);
  c.ring(200, 150, 120, 110);
  c.letters(170, 80, 230, 106);
  c.letters(170, 194, 230, 220);
  const OcrRect top = c.frac(170, 80, 230, 106), bottom = c.frac(170, 194, 230, 220);
  const std::vector<OcrRect> both{top, bottom};
  auto upper = measure_bubble(c.page, top, both, false, MaskImage::Skip);
  auto lower = measure_bubble(c.page, bottom, both, false, MaskImage::Skip);
  ASSERT_TRUE(upper && lower);
  EXPECT_TRUE(upper->mask.empty());
  // Equal distance lies at row 150: the upper fill ends there, the lower begins there.
  EXPECT_NEAR(upper->interior.y + upper->interior.h, 151.0 / 300, 1.5 / 300);
  EXPECT_NEAR(lower->interior.y, 150.0 / 300, 1.5 / 300);
  // Alone, the block's fill takes the whole balloon and runs out of the margin below it: no shape.
  EXPECT_FALSE(measure_bubble(c.page, top, std::vector<OcrRect>{top}, false, MaskImage::Skip));
}

TEST(BubbleMeasure, ABoxInAnotherBalloonTakesNoPaperFromThisOne) {
  // Two closed balloons side by side; the left one's lettering is short and keeps to its left side, so the
  // line of equal distance to the right balloon's text (column 161) runs through the left balloon.
  Canvas c(400, 200);
  c.ring(100, 100, 90, 60);
  c.ring(300, 100, 90, 60);
  c.letters(30, 86, 100, 114);
  c.letters(222, 86, 290, 114);
  const OcrRect left = c.frac(30, 86, 100, 114), right = c.frac(222, 86, 290, 114);
  const std::vector<OcrRect> both{left, right};
  auto shape = measure_bubble(c.page, left, both, false, MaskImage::Skip);
  ASSERT_TRUE(shape);
  // The whole inside: the ellipse less its 4-pixel outline, to column 186.
  EXPECT_NEAR(shape->interior.x + shape->interior.w, 186.0 / 400, 2.0 / 400);
  EXPECT_NEAR(shape->interior.x, 14.0 / 400, 2.0 / 400);
}

TEST(BubbleMeasure, DarkBox) {
  // 100 pixels in a row: `dark` of them at value 99 (or the value given), the rest white.
  struct Case {
    int dark;
    std::uint8_t value;
    bool expect;
  } cases[] = {{58, 0, false}, {59, 0, true}, {100, 100, false}, {100, 99, true}, {0, 0, false}};
  for (const auto& c : cases) {
    Canvas canvas(100, 1);
    canvas.fill(0, 0, c.dark, 1, c.value);
    EXPECT_EQ(is_dark_box(canvas.page, {0, 0, 1, 1}), c.expect) << c.dark << " " << int(c.value);
  }
  Canvas black(100, 100, 0);
  EXPECT_TRUE(is_dark_box(black.page, {0.2, 0.2, 0.5, 0.5}));
  EXPECT_FALSE(is_dark_box(black.page, {0.2, 0.2, 0, 0.5}));     // no width
  EXPECT_FALSE(is_dark_box(black.page, {1.2, 0.2, 0.5, 0.5}));   // right of the page
  EXPECT_FALSE(is_dark_box(black.page, {0.2, 1.0, 0.5, 0.5}));   // below it
  EXPECT_FALSE(is_dark_box(black.page, {NAN, 0.2, 0.5, 0.5}));   // x not a number: from 0 to NaN is empty
  EXPECT_TRUE(is_dark_box(black.page, {-0.5, -0.5, 0.7, 0.7}));  // limited to the page
}

}  // namespace
}  // namespace pln
