/*
 * Tests the sizes, the badge and the rendering of a thumbnail from a cover's bytes. Pictures are
 * generated, encoded and passed to render_thumbnail, and the outcome is compared with the source
 * pixels, with a picture shrunk from a full decode or with a stored one. Two limits shape the
 * inputs: a picture whose shorter side is under 48 gets no badge, and one within the asked size is
 * not shrunk. Tests that expect untouched pixels therefore keep within both.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>

#include "image/resample.hpp"
#include "image/testing/images.hpp"
#include "platform/read_file.hpp"
#include "thumbnail/thumbnail_image.hpp"

namespace pln {
namespace {

namespace ti = test_images;

// The longer side meets the size and the other is rounded: 3000x2000 in 256 gives 2000 * 256 /
// 3000 = 170.67, so 171. 5000x1 in 10 would give a height of 0.002, which is held at 1.
TEST(ThumbnailImage, ShrinksToFitAndNeverEnlarges) {
  struct Case {
    ImageSize image;
    std::uint32_t size;
    ImageSize expected;
  };
  const Case cases[] = {
      {{3000, 2000}, 256, {256, 171}}, {{1000, 1500}, 96, {64, 96}}, {{2000, 30}, 256, {256, 4}},
      {{10000, 10}, 100, {100, 1}},    {{40, 60}, 256, {40, 60}},    {{256, 100}, 256, {256, 100}},
      {{1, 1000}, 10, {1, 10}},        {{1000, 1}, 10, {10, 1}},     {{5000, 1}, 10, {10, 1}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(thumbnail_size(c.image, c.size), c.expected)
        << c.image.width << "x" << c.image.height << " in " << c.size;
}

TEST(ThumbnailImage, BadgeGeometryFollowsTheShorterSide) {
  struct Case {
    std::uint32_t shorter, side;
    std::int64_t margin;
    float sigma;
    std::uint32_t pad, canvas;
    std::int64_t drop;
  };
  // In each row the pad is three sigmas rounded up and the canvas is the side with a pad at both
  // ends: for 256, 3 * 4.14 = 12.42 gives 13, and 46 + 2 * 13 = 72.
  const Case cases[] = {
      {48, 9, 2, 0.81f, 3, 15, 0},
      {96, 17, 4, 1.53f, 5, 27, 1},
      {100, 18, 5, 1.62f, 5, 28, 1},
      {256, 46, 12, 4.14f, 13, 72, 2},
  };
  for (const auto& c : cases) {
    const auto g = badge_geometry(c.shorter);
    ASSERT_TRUE(g) << c.shorter;
    EXPECT_EQ(g->side, c.side) << c.shorter;
    EXPECT_EQ(g->margin, c.margin) << c.shorter;
    EXPECT_NEAR(g->sigma, c.sigma, 1e-5) << c.shorter;
    EXPECT_EQ(g->pad, c.pad) << c.shorter;
    EXPECT_EQ(g->canvas, c.canvas) << c.shorter;
    EXPECT_EQ(g->drop, c.drop) << c.shorter;
  }
  // One pixel below the first row: 48 is the smallest side that gets a badge.
  EXPECT_FALSE(badge_geometry(47));
}

// Pixels of `after` that differ from `before`, as the bounding box [x0, x1) × [y0, y1).
struct Box {
  // Starts inside out, so the first changed pixel sets all four edges through min and max. If
  // nothing changed, x0 stays above x1.
  std::uint32_t x0 = UINT32_MAX, y0 = UINT32_MAX, x1 = 0, y1 = 0;
};
// Both pictures must have the same size and four channels, since one offset serves for both and is
// not checked against before.
Box changed(const Image& before, const Image& after) {
  Box b;
  for (std::uint32_t y = 0; y < after.height; ++y)
    for (std::uint32_t x = 0; x < after.width; ++x) {
      const std::size_t at = (std::size_t(y) * after.width + x) * 4;
      if (std::equal(&after.pixels[at], &after.pixels[at] + 4, &before.pixels[at])) continue;
      b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y), b.x1 = std::max(b.x1, x + 1), b.y1 = std::max(b.y1, y + 1);
    }
  return b;
}

// Goes by the picture's own channel count, so it also serves three-channel pictures. x and y must
// lie inside the picture, and the pointer lasts only as long as its pixels do.
const std::uint8_t* pixel(const Image& image, std::uint32_t x, std::uint32_t y) {
  return &image.pixels[(std::size_t(y) * image.width + x) * image.channels];
}

TEST(ThumbnailImage, ASmallCoverIsKeptAsItIsWithoutABadge) {
  const Image cover = ti::pattern(40, 60);
  auto t = render_thumbnail(ti::png(cover), 256);
  ASSERT_TRUE(t) << t.error();
  EXPECT_FALSE(t->alpha);
  EXPECT_EQ(t->image.pixels, as_rgba(cover).pixels);
}

TEST(ThumbnailImage, TheBadgeSitsInTheCornerAndAnOpaqueCoverStaysOpaque) {
  for (std::uint32_t side : {48u, 96u, 256u}) {
    // The cover is ten pixels taller than wide, so side is the shorter side that sets the badge's
    // geometry. The size of 1000 leaves the picture unshrunk, as the comparison pixel by pixel
    // needs.
    const Image cover = ti::solid(side, side + 10, 200, 200, 200);
    auto t = render_thumbnail(ti::png(cover), 1000);
    ASSERT_TRUE(t) << t.error();
    EXPECT_FALSE(t->alpha) << side;
    const auto g = *badge_geometry(side);
    const Box b = changed(as_rgba(cover), t->image);
    // The shadow reaches past the icon's left and top edges; nothing is drawn beyond its canvas.
    const std::int64_t icon_x = side - g.margin - g.side, icon_y = side + 10 - g.margin - g.side;
    // For side 256 the icon starts at x = 256 - 12 - 46 = 198, and its shadow may start at 198 -
    // 13 = 185.
    EXPECT_GE(std::int64_t(b.x0), icon_x - g.pad) << side;
    EXPECT_LT(std::int64_t(b.x0), icon_x) << side;
    EXPECT_LE(std::int64_t(b.x1), std::int64_t(side)) << side;
    // The shadow is moved down by the drop, so its canvas starts that much lower: for side 256 at
    // 208 - 13 + 2 = 197.
    EXPECT_GE(std::int64_t(b.y0), icon_y - g.pad + g.drop) << side;
    // The icon's middle is its own colour, not the cover's grey.
    const std::uint8_t* middle = pixel(t->image, std::uint32_t(icon_x + g.side / 2), std::uint32_t(icon_y + 2));
    EXPECT_NE(middle[0], middle[1]) << side;
    for (std::size_t i = 3; i < t->image.pixels.size(); i += 4) ASSERT_EQ(t->image.pixels[i], 255) << side;
  }
}

TEST(ThumbnailImage, TransparencySurvivesTheBadge) {
  Image cover = ti::solid(100, 100, 10, 20, 30);
  cover = as_rgba(std::move(cover));
  cover.pixels[3] = 0;  // the top-left pixel, far from the badge
  auto t = render_thumbnail(ti::png(cover), 256);
  ASSERT_TRUE(t) << t.error();
  EXPECT_TRUE(t->alpha);
  EXPECT_EQ(pixel(t->image, 0, 0)[3], 0);
  EXPECT_EQ(pixel(t->image, 99, 99)[3], 255);
}

TEST(ThumbnailImage, ACoverExactlyTheSizeIsNotResampled) {
  const Image cover = ti::pattern(256, 40);  // under 48 high: no badge either
  auto t = render_thumbnail(ti::png(cover), 256);
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(t->image.pixels, as_rgba(cover).pixels);
}

TEST(ThumbnailImage, JpegsAreTurnedUprightBeforeShrinking) {
  // Orientation 6 swaps the sides, so 3000x2000 is 2000x3000 upright and fits as 171x256. Shrunk
  // without the turn it would be 256x171.
  auto t = render_thumbnail(ti::with_orientation(ti::jpeg(3000, 2000), 6), 256);
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(t->image.width, 171u);
  EXPECT_EQ(t->image.height, 256u);
}

// A JPEG is decoded at a reduced scale: the thumbnail keeps the size and the way up of one shrunk from the
// whole decoded picture, and its colours within a small difference. The pattern's red and green are smooth
// ramps, compared pixel by pixel (a turn or a shift shows); its blue is a steep sawtooth that the coarser
// decode places up to a pixel apart, so only its mean is compared.
TEST(ThumbnailImage, ReducedJpegDecodesLookLikeTheWholePicture) {
  struct Case {
    std::uint32_t width, height;
    std::uint16_t orientation;
    std::uint32_t size;
    ImageSize expected;
  };
  const Case cases[] = {
      {1600, 2400, 1, 256, {171, 256}}, {3000, 2000, 6, 256, {171, 256}}, {2000, 3000, 8, 256, {256, 171}},
      {1203, 1797, 3, 100, {67, 100}},  {640, 480, 1, 300, {300, 225}},   {300, 200, 1, 256, {256, 171}},
  };
  for (const auto& c : cases) {
    const std::string label = fmt::format("{}x{} orientation {} at {}", c.width, c.height, c.orientation, c.size);
    const std::string cover = ti::with_orientation(ti::jpeg(c.width, c.height, 7), c.orientation);
    auto t = render_thumbnail(cover, c.size);
    ASSERT_TRUE(t) << label << ": " << t.error();
    ASSERT_EQ(t->image.width, c.expected.width) << label;
    ASSERT_EQ(t->image.height, c.expected.height) << label;
    // The reference takes the same steps in the same order as render_thumbnail, but decodes the
    // JPEG at full scale. It needs the badge as well, or the corner would count as a difference.
    Image expected = as_rgba(
        box_shrink(apply_orientation(decode_image(cover).value(), c.orientation), c.expected.width, c.expected.height));
    draw_badge(expected);
    double off[3] = {}, mean_ours[3] = {}, mean_whole[3] = {};
    for (std::size_t i = 0; i < expected.pixels.size(); ++i) {
      // Alpha is left out of the sums and checked by itself at the end of the loop.
      if (i % 4 == 3) continue;
      off[i % 4] += std::abs(int(expected.pixels[i]) - int(t->image.pixels[i]));
      mean_ours[i % 4] += t->image.pixels[i];
      mean_whole[i % 4] += expected.pixels[i];
    }
    const double n = double(expected.pixels.size() / 4);
    // The limit is on the mean difference over all pixels, so a few stray ones pass, while a
    // turned or shifted ramp is off nearly everywhere and does not.
    EXPECT_LT(off[0] / n, 1.5) << label;
    EXPECT_LT(off[1] / n, 1.5) << label;
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(mean_ours[ch] / n, mean_whole[ch] / n, 1.0) << label << " " << ch;
    for (std::size_t i = 3; i < t->image.pixels.size(); i += 4) ASSERT_EQ(t->image.pixels[i], 255) << label;
  }
}

TEST(ThumbnailImage, GifsGiveTheirFirstFrame) {
  auto t = render_thumbnail(ti::gif(30, 20), 256);
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(pixel(t->image, 0, 0)[0], 255);  // red, the first frame's colour
  EXPECT_EQ(pixel(t->image, 0, 0)[2], 0);
}

TEST(ThumbnailImage, UndecodableCoversAndSizesFail) {
  const std::string jpeg = ti::jpeg(64, 64);
  struct Case {
    const char* label;
    std::string bytes;
    std::uint32_t size = 256;
  };
  // The literals with zero bytes are given their length, since a plain C string would end at the
  // first one. The HEIC literal is split because "f" is a hex digit and would otherwise be read as
  // part of \x18. The size 0 case has a whole JPEG, so nothing but the size can make it fail.
  const Case cases[] = {
      {"AVIF", ti::avif(16, 16)},
      {"HEIC", std::string("\0\0\0\x18"
                           "ftypheic\0\0\0\0mif1heic",
                           24)},
      {"TIFF", std::string("II*\0\x08\0\0\0", 8) + std::string(64, '\0')},
      {"truncated JPEG", jpeg.substr(0, jpeg.size() / 2)},
      {"pixel bomb", ti::png_header(30000, 30000)},
      {"zero width", ti::png_header(0, 10)},
      {"empty", ""},
      {"size 0", jpeg, 0},
  };
  for (const auto& c : cases) EXPECT_FALSE(render_thumbnail(c.bytes, c.size)) << c.label;
}

// The second argument replaces the badge's own PNG. When it does not decode, draw_badge must
// return without having touched a pixel.
TEST(ThumbnailImage, AnUndecodableBadgeLeavesTheImageAlone) {
  Image image = as_rgba(ti::pattern(100, 100));
  const Image before = image;
  draw_badge(image, "not a png");
  EXPECT_EQ(image.pixels, before.pixels);
}

// The 256-pixel badge on a flat cover against the one drawn when the badge was made, within ±1.
TEST(ThumbnailImage, TheBadgeMatchesItsGolden) {
  const Image cover = ti::solid(256, 256, 90, 140, 200);
  auto t = render_thumbnail(ti::png(cover), 256);
  ASSERT_TRUE(t) << t.error();
  // PAGELIN_SOURCE_DIR must be a string literal, because the compiler joins it to the rest of the
  // path.
  auto golden_png = read_regular_file(PAGELIN_SOURCE_DIR "/app/thumbnail/tests/golden/badge-256.png", 1 << 20);
  ASSERT_TRUE(golden_png);
  auto golden = decode_image(*golden_png, {.keep_alpha = true});
  ASSERT_TRUE(golden) << golden.error();
  const Image expected = as_rgba(std::move(*golden));
  // Stops the test when the sizes differ, as the loop below reads both pictures with one index.
  ASSERT_EQ(expected.pixels.size(), t->image.pixels.size());
  int worst = 0;
  for (std::size_t i = 0; i < expected.pixels.size(); ++i)
    worst = std::max(worst, std::abs(int(expected.pixels[i]) - int(t->image.pixels[i])));
  EXPECT_LE(worst, 1);
}

}  // namespace
}  // namespace pln
