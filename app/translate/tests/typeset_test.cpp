#include <cmath>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ocr/testing/grey_canvas.hpp"
#include "translate/typeset_bubble.hpp"

namespace pln {
namespace {

using test_grey::box_at;
using test_grey::Canvas;

// Pages 400 × 320, so pixel edges at multiples of 8 are exact fractions.
constexpr std::uint32_t W = 400, H = 320;

PagePixels pixels_of(const Canvas& c) { return {test_grey::rgb_of(c.page), c.page}; }

OcrBox block(const Canvas& c, long x0, long y0, long x1, long y1, double line_px = 14) {
  return box_at("TEXT", c.frac(x0, y0, x1, y1), line_px / H);
}

// Right-leaning strokes 2 pixels wide, 8 apart, in lines of 12 rows 14 apart: each row shifted right by
// `shear` per row above the middle of its 14 rows, rounded as the search rounds.
void slanted_letters(Canvas& c, long x0, long y0, long x1, long y1, float shear) {
  for (long y = y0; y < y1; ++y) {
    const long r = (y - y0) % 14;
    if (r >= 12) continue;
    const long shift = std::lround((7.0f - float(r)) * shear);
    for (long x = x0; x < x1; ++x)
      if ((x - x0) % 8 < 2) c.set(x + shift, y, 0);
  }
}

TEST(BubbleStyle, LetteringOnPaper) {
  Canvas c(W, H);
  c.letters(152, 120, 248, 176);  // four lines of 12 rows, 14 apart; strokes 2 wide
  const auto pixels = pixels_of(c);
  const auto style = measure_bubble_style(&pixels, block(c, 144, 112, 256, 184));
  ASSERT_TRUE(style.measured);
  EXPECT_EQ(style.ink, (Rgb{0, 0, 0}));
  EXPECT_EQ(style.paper, (Rgb{255, 255, 255}));
  EXPECT_EQ(style.slant, 0.0f);
  EXPECT_FLOAT_EQ(style.stroke, 2.0f / 14);
  EXPECT_DOUBLE_EQ(style.ink_h, 12.0 / H);
  EXPECT_DOUBLE_EQ(style.pitch, 14.0 / H);
}

TEST(BubbleStyle, ColoursAreChannelMedians) {
  // Cream paper, red letters: the grey measurement picks the pixels, the colour page gives their colours.
  Image rgb{W, H, 3, {}};
  for (std::uint32_t y = 0; y < H; ++y)
    for (std::uint32_t x = 0; x < W; ++x) {
      const bool ink = y >= 120 && y < 176 && (y - 120) % 14 < 12 && x >= 152 && x < 248 && (x - 152) % 5 < 2;
      rgb.pixels.insert(rgb.pixels.end(), ink ? std::initializer_list<std::uint8_t>{190, 20, 30}
                                              : std::initializer_list<std::uint8_t>{250, 240, 205});
    }
  const PagePixels pixels{rgb, grey_from_rgb(rgb)};
  Canvas c(W, H);
  const auto style = measure_bubble_style(&pixels, block(c, 144, 112, 256, 184));
  EXPECT_EQ(style.ink, (Rgb{190, 20, 30}));
  EXPECT_EQ(style.paper, (Rgb{250, 240, 205}));
  EXPECT_EQ(median_colour(std::vector<Rgb>{{1, 9, 5}, {3, 7, 4}, {2, 8, 6}, {4, 6, 3}}, {}), (Rgb{3, 8, 5}));
  EXPECT_EQ(median_colour({}, Rgb{1, 2, 3}), (Rgb{1, 2, 3}));
}

TEST(BubbleStyle, Slant) {
  struct Case {
    const char* name;
    float drawn;
    float slant;
  } cases[] = {
      {"upright", 0.0f, 0.0f},
      {"leaning 0.3", 0.3f, 0.3f},
      {"leaning 0.45", 0.45f, 0.45f},
  };
  for (const auto& k : cases) {
    Canvas c(W, H);
    slanted_letters(c, 152, 120, 248, 176, k.drawn);
    const auto pixels = pixels_of(c);
    // The block's top on the first line's, so the search's bands of one line height hold one line each.
    EXPECT_EQ(measure_bubble_style(&pixels, block(c, 144, 120, 264, 176)).slant, k.slant) << k.name;
  }
  // Scores in shear order 0, 0.1, 0.15 …: the best must beat the upright score by more than 5 % and be ≥ 0.15.
  struct Scores {
    const char* name;
    std::array<double, 9> scores;
    float slant;
  } picks[] = {
      {"exactly 1.05 × upright", {100, 0, 105, 0, 0, 0, 0, 0, 0}, 0.0f},
      {"just above", {100, 0, 105.01, 0, 0, 0, 0, 0, 0}, 0.15f},
      {"a best shear of 0.1 is upright", {100, 120, 110, 0, 0, 0, 0, 0, 0}, 0.0f},
      {"the first of equal scores", {100, 0, 0, 130, 130, 0, 0, 0, 0}, 0.2f},
      {"no ink: upright counts as 1", {0, 0, 0, 0, 0, 0, 0, 0, 2}, 0.45f},
  };
  for (const auto& p : picks) EXPECT_EQ(choose_slant(p.scores), p.slant) << p.name;
}

TEST(BubbleStyle, SmallOddAndDarkBlocks) {
  Canvas c(W, H);
  c.letters(152, 120, 248, 176);
  c.fill(300, 40, 380, 120, 20);  // a dark block without lettering
  const auto pixels = pixels_of(c);

  // 7 pixels wide: colours and tone, but no slant, stroke or sizes.
  const auto narrow = measure_bubble_style(&pixels, block(c, 152, 120, 159, 176));
  EXPECT_TRUE(narrow.measured);
  EXPECT_EQ(narrow.ink, (Rgb{0, 0, 0}));
  EXPECT_EQ(narrow.stroke, 0.0f);
  EXPECT_EQ(narrow.ink_h, 0.0);

  const auto dark_block = block(c, 304, 48, 376, 112);
  const auto dark = measure_bubble_style(&pixels, dark_block);
  EXPECT_EQ(dark.ink, (Rgb{255, 255, 255}));
  EXPECT_EQ(dark.paper, (Rgb{20, 20, 20}));
  EXPECT_EQ(block_tone(c.page, rect_of(dark_block), true), 20);

  // One line: a letter height but no pitch.
  Canvas one(W, H);
  one.letters(152, 120, 248, 132);
  const auto one_pixels = pixels_of(one);
  const auto single = measure_bubble_style(&one_pixels, block(one, 144, 112, 256, 140));
  EXPECT_DOUBLE_EQ(single.ink_h, 12.0 / H);
  EXPECT_EQ(single.pitch, 0.0);

  // Rectangles empty, outside the page or not numbers measure nothing and never read outside the image.
  for (OcrRect r : {OcrRect{2, 2, 0.1, 0.1}, OcrRect{-1, -1, 0.5, 0.5}, OcrRect{NAN, NAN, NAN, NAN},
                    OcrRect{0.5, 0.5, -0.2, -0.2}}) {
    auto b = box_at("X", r, NAN);
    const auto s = measure_bubble_style(&pixels, b);
    EXPECT_EQ(s.stroke, 0.0f);
    EXPECT_EQ(s.paper, (Rgb{255, 255, 255}));
    const auto typeset = assemble_bubble(b, "t", s, &c.page, std::vector<OcrRect>{r}, 0.1f);
    EXPECT_FALSE(typeset.shape);
    EXPECT_EQ(typeset.tone, 255);
    EXPECT_EQ(Json(typeset).size(), 18u);
  }
  EXPECT_FALSE(measure_bubble_style(nullptr, block(c, 152, 120, 248, 176)).measured);
}

TEST(BubbleStyle, StrokeMedianAndWeights) {
  auto styles = [](std::vector<float> strokes) {
    std::vector<BubbleStyle> out;
    for (float s : strokes) out.push_back({.measured = true, .stroke = s});
    return out;
  };
  EXPECT_EQ(page_stroke_median(styles({3, 1, 2, 4})), 3.0f);
  EXPECT_EQ(page_stroke_median(styles({0.5f})), 0.5f);
  EXPECT_EQ(page_stroke_median(styles({0, 0})), 0.0f);
  auto unmeasured = styles({2});
  unmeasured[0].measured = false;
  EXPECT_EQ(page_stroke_median(unmeasured), 0.0f);

  struct Case {
    float stroke, median;
    std::uint16_t weight;
  } cases[] = {
      {0.1f, 0.0f, 700}, {0.0f, 1.0f, 700},  {0.71f, 1.0f, 500}, {0.72f, 1.0f, 700},
      {1.4f, 1.0f, 700}, {1.41f, 1.0f, 900}, {NAN, 1.0f, 700},
  };
  Canvas c(W, H);
  for (const auto& k : cases) {
    BubbleStyle s{.measured = true, .stroke = k.stroke};
    EXPECT_EQ(assemble_bubble(block(c, 8, 8, 40, 40), "t", s, &c.page, {}, k.median).weight, k.weight)
        << k.stroke << " of " << k.median;
  }
}

TEST(Typeset, ShapeOrFreeArea) {
  Canvas c(W, H, 180);  // flat grey art
  c.fill(16, 16, 208, 168, 255);
  c.ring(112, 92, 90, 70);  // a balloon on the left
  c.letters(72, 72, 152, 112);
  c.letters(208, 216, 288, 236);  // lettering on the flat art
  for (long y = 8; y < 312; ++y)  // busy art on the right
    for (long x = 336; x < 400; ++x) c.set(x, y, (x + y) % 2 ? 0 : 255);
  const std::vector<OcrRect> boxes{c.frac(64, 64, 160, 120), c.frac(200, 208, 296, 240), c.frac(360, 144, 376, 176)};
  const BubbleStyle none;

  const auto balloon = assemble_bubble(box_at("a", boxes[0]), "A", none, &c.page, boxes, 0);
  ASSERT_TRUE(balloon.shape);
  EXPECT_FALSE(balloon.free);

  // Grows by steps of 2 pixels to 1.6 × the width and 1.5 × the height (153 and 48 pixels), the same on
  // both sides.
  const auto flat = assemble_bubble(box_at("b", boxes[1]), "B", none, &c.page, boxes, 0);
  EXPECT_FALSE(flat.shape);
  EXPECT_EQ(flat.tone, 180);
  ASSERT_TRUE(flat.free);
  EXPECT_EQ(*flat.free, c.frac(200 - 28, 208 - 8, 296 + 28, 240 + 8));

  const auto busy = assemble_bubble(box_at("c", boxes[2]), "C", none, &c.page, boxes, 0);
  EXPECT_FALSE(busy.shape);
  ASSERT_TRUE(busy.free);
  EXPECT_EQ(*busy.free, boxes[2]);

  // Another box stops the growth on its side (a strip that only touches it is taken).
  const std::vector<OcrRect> crowded{boxes[1], c.frac(298, 208, 308, 240)};
  EXPECT_EQ(find_free_area(c.page, boxes[1], crowded, 180), c.frac(298 - 152, 208 - 8, 298, 240 + 8));

  // Without pixels: light defaults and no areas.
  const auto blind = assemble_bubble(box_at("b", boxes[1]), "B", none, nullptr, boxes, 0);
  EXPECT_FALSE(blind.shape);
  EXPECT_FALSE(blind.free);
  EXPECT_FALSE(blind.dark);
  EXPECT_EQ(blind.tone, 255);
  EXPECT_EQ(blind.ink, (Rgb{17, 17, 17}));
  EXPECT_EQ(blind.paper, (Rgb{255, 255, 255}));
  EXPECT_EQ(blind.weight, 700);
}

TEST(Typeset, CleanStrip) {
  Canvas c(W, H, 200);
  for (long x = 100; x < 200; x += 50) c.set(x, 10, 0);  // 2 of 200 pixels off the tone: 1 %
  const std::vector<OcrRect> others{c.frac(300, 0, 320, 20)};
  struct Case {
    const char* name;
    std::int64_t x0, y0, x1, y1;
    bool clean;
  } cases[] = {
      {"1 % off is clean", 100, 10, 200, 12, true},
      {"more is not", 100, 10, 150, 11, false},
      {"left of the page", -2, 0, 10, 10, false},
      {"past the bottom", 0, 310, 10, 321, false},
      {"empty", 10, 10, 10, 20, false},
      {"touching a box is no overlap", 280, 0, 300, 10, true},
      {"overlapping a box", 280, 0, 301, 10, false},
  };
  for (const auto& k : cases) EXPECT_EQ(is_clean_strip(k.x0, k.y0, k.x1, k.y1, c.page, others, 200), k.clean) << k.name;
}

TEST(Typeset, Json) {
  TypesetBubble b;
  b.text = "Hola";
  b.original = "Hello";
  b.x = 0.25, b.y = NAN, b.w = 0.5, b.h = INFINITY;
  b.slant = 0.15f;
  b.ink_h = 0.01;
  b.free = OcrRect{0.125, 0.25, NAN, 0.5};
  const Json j = b;
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"text", "original", "x", "y", "w", "h", "shape", "dark", "tone", "line_h",
                                            "ink", "paper", "slant", "weight", "caps", "ink_h", "pitch", "free"}));
  EXPECT_EQ(j.dump(),
            R"({"text":"Hola","original":"Hello","x":0.25,"y":null,"w":0.5,"h":null,"shape":null,"dark":false,)"
            R"("tone":255,"line_h":0.0,"ink":[17,17,17],"paper":[255,255,255],"slant":0.15,"weight":700,)"
            R"("caps":false,"ink_h":0.01,"pitch":0.0,"free":[0.125,0.25,null,0.5]})");
}

}  // namespace
}  // namespace pln
