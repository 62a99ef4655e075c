// Pages cut, cropped, turned and encoded again: the kept region, the output format and what it keeps.
#include <gtest/gtest.h>

#include "image/page_transform.hpp"
#include "image/testing/images.hpp"
#include "platform/piped_child.hpp"

namespace pln {
namespace {

namespace ti = test_images;
using Crop = std::array<float, 4>;

TEST(PageTransform, RegionOfHalfAndCrop) {
  struct Case {
    const char* what;
    std::uint32_t w, h;
    PageCut cut;
    std::optional<PixelRegion> expect;
  };
  const Case cases[] = {
      {"an odd width's left half", 1001, 10, {HalfSelector::Left}, PixelRegion{0, 0, 500, 10}},
      {"an odd width's right half is one column wider", 1001, 10, {HalfSelector::Right}, PixelRegion{500, 0, 501, 10}},
      {"the widest crop keeps a tenth",
       1000,
       100,
       {HalfSelector::Whole, Crop{0.45f, 0, 0.45f, 0}},
       PixelRegion{450, 0, 100, 100}},
      {"a clamped crop starts at its left and top",
       1000,
       1000,
       {HalfSelector::Whole, Crop{0.3f, 0.2f, 0.45f, 0.45f}},
       PixelRegion{300, 200, 250, 350}},
      {"a crop on a half is relative to the half",
       200,
       100,
       {HalfSelector::Right, Crop{0.1f, 0, 0, 0.1f}},
       PixelRegion{110, 0, 90, 90}},
      {"a crop that rounds to nothing keeps one pixel",
       1,
       1,
       {HalfSelector::Whole, Crop{0.45f, 0.45f, 0.45f, 0.45f}},
       PixelRegion{0, 0, 1, 1}},
      {"the half of a page one pixel wide", 1, 50, {HalfSelector::Left}, std::nullopt},
      {"the half of a page one pixel wide, cropped", 1, 50, {HalfSelector::Left, Crop{0.1f, 0, 0, 0}}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(cut_region(c.w, c.h, c.cut), c.expect) << c.what;
}

// The expected quarter turn, worked out pixel by pixel: the pixel at column x of row y goes to
// column height - 1 - y of row x. In a page of 24 by 16 the top-left pixel lands at column 15 of
// row 0, and the bottom-left one at column 0 of row 0.
Image rotated_clockwise(const Image& in) {
  Image out{in.height, in.width, in.channels, std::vector<std::uint8_t>(in.pixels.size())};
  for (std::uint32_t y = 0; y < in.height; ++y)
    for (std::uint32_t x = 0; x < in.width; ++x)
      for (std::uint32_t c = 0; c < in.channels; ++c)
        out.pixels[(std::size_t(x) * out.width + (in.height - 1 - y)) * in.channels + c] =
            in.pixels[(std::size_t(y) * in.width + x) * in.channels + c];
  return out;
}

TEST(PageTransform, EachFormatComesBackInItsFamily) {
  Image grey{24, 16, 1, std::vector<std::uint8_t>(24 * 16, 90)};
  struct Case {
    const char* what;
    std::string bytes;
    const char* extension;
    ImageFormat format;
    std::uint32_t channels;  // decoded with alpha and grey kept
  };
  const Case cases[] = {
      {"jpeg", ti::jpeg(24, 16), "jpg", ImageFormat::Jpeg, 3},
      {"grey jpeg stays grey", encode_jpeg(grey, 90).value(), "jpg", ImageFormat::Jpeg, 1},
      {"webp keeps its alpha", ti::webp(ti::pattern(24, 16, 4)), "webp", ImageFormat::WebP, 4},
      {"png", ti::png(ti::pattern(24, 16)), "png", ImageFormat::Png, 3},
      {"png with alpha", ti::png(ti::pattern(24, 16, 4)), "png", ImageFormat::Png, 4},
      {"gif becomes png", ti::gif(24, 16), "png", ImageFormat::Png, 3},
      {"bmp becomes png", ti::bmp(ti::pattern(24, 16)), "png", ImageFormat::Png, 3},
  };
  for (const auto& c : cases) {
    auto out = transform_page(c.bytes, {HalfSelector::Whole, std::nullopt, 90});
    ASSERT_TRUE(out) << c.what << ": " << out.error();
    EXPECT_EQ(out->extension, c.extension) << c.what;
    EXPECT_EQ(sniff_image_format(out->bytes), c.format) << c.what;
    // The channel count says something only if the decoder may return what is stored: without
    // keep_alpha a WebP with alpha decodes to three channels.
    DecodeOptions keep;
    keep.keep_alpha = keep.keep_grey = true;
    auto back = decode_image(out->bytes, keep);
    ASSERT_TRUE(back) << c.what;
    EXPECT_EQ(back->width, 16u) << c.what;
    EXPECT_EQ(back->height, 24u) << c.what;
    EXPECT_EQ(back->channels, c.channels) << c.what;
  }
}

TEST(PageTransform, LosslessFormatsKeepEveryPixel) {
  const Image source = ti::pattern(24, 16, 4, 7);
  for (const std::string& bytes : {ti::png(source), ti::webp(source)}) {
    auto out = transform_page(bytes, {HalfSelector::Whole, std::nullopt, 90});
    ASSERT_TRUE(out) << out.error();
    DecodeOptions keep;
    keep.keep_alpha = true;
    // Against the source as decoded: the test encoder need not keep colours under clear pixels.
    EXPECT_EQ(decode_image(out->bytes, keep)->pixels, rotated_clockwise(decode_image(bytes, keep).value()).pixels)
        << out->extension;
  }
  // The cut comes before the turn, so the source's last pixel, at byte (15 * 24 + 23) * 4 = 1532,
  // must come first. Turning first and then taking the right half would put source column 11
  // there.
  auto half = transform_page(ti::png(source), {HalfSelector::Right, std::nullopt, 180});
  ASSERT_TRUE(half);
  auto back = decode_image(half->bytes, {true});
  EXPECT_EQ(back->width, 12u);
  // Turned half way round: the first pixel is the source's bottom-right one.
  const std::size_t last = (std::size_t(15) * 24 + 23) * 4;
  EXPECT_TRUE(std::equal(back->pixels.begin(), back->pixels.begin() + 4, source.pixels.begin() + last));
}

// What jpegtran makes of the same turn, the reference for a lossless one.
std::string jpegtran_turned(const std::string& jpeg, std::uint32_t rotation) {
  // With -perfect jpegtran fails when edge blocks cannot be turned exactly, instead of leaving
  // them as they are, so a reference that exists is an exact one.
  auto out = run_piped_child({"/usr/bin/jpegtran", {"-rotate", std::to_string(rotation), "-perfect"}, {}, jpeg});
  return out ? *out : std::string();
}

TEST(PageTransform, WholeJpegTurnsLosslessly) {
  struct Case {
    const char* what;
    std::string bytes;
    std::uint32_t rotation;
  };
  Image grey{32, 48, 1, std::vector<std::uint8_t>(32 * 48)};
  // The values wrap at 256 (37 * 7 = 259 becomes 3) and neighbours differ, so a turn in the wrong
  // direction shows in the comparison.
  for (std::size_t i = 0; i < grey.pixels.size(); ++i) grey.pixels[i] = std::uint8_t(i * 7);
  // Every side is a multiple of 8, the side of a JPEG block; a side that ends in a partial block
  // could not be turned without loss.
  const Case cases[] = {
      {"a quarter turn", ti::jpeg(48, 32, 3), 90},  {"half way round", ti::jpeg(48, 32, 3), 180},
      {"three quarters", ti::jpeg(48, 32, 3), 270}, {"progressive", ti::jpeg_progressive(64, 32), 90},
      {"cmyk", ti::jpeg_cmyk(16, 24), 90},          {"grey", encode_jpeg(grey, 85).value(), 90},
  };
  for (const auto& c : cases) {
    const std::string reference = jpegtran_turned(c.bytes, c.rotation);
    ASSERT_FALSE(reference.empty()) << c.what << ": jpegtran (libjpeg-turbo-progs) is needed";
    auto out = transform_page(c.bytes, {HalfSelector::Whole, std::nullopt, c.rotation});
    ASSERT_TRUE(out) << c.what << ": " << out.error();
    EXPECT_EQ(out->extension, "jpg") << c.what;
    DecodeOptions keep;
    keep.keep_grey = true;
    auto ours = decode_image(out->bytes, keep), theirs = decode_image(reference, keep);
    ASSERT_TRUE(ours && theirs) << c.what;
    EXPECT_EQ(ours->width, theirs->width) << c.what;
    EXPECT_EQ(ours->channels, theirs->channels) << c.what;
    // Decoded pixels are compared rather than file bytes, because files with equal coefficients
    // may still differ in markers and entropy coding. With equal widths and channels, equal pixels
    // also mean equal heights.
    EXPECT_EQ(ours->pixels, theirs->pixels) << c.what;
  }
}

TEST(PageTransform, JpegThatCantTurnLosslesslyIsEncodedAgain) {
  struct Case {
    const char* what;
    std::string bytes;
    PageCut cut;
    std::uint32_t width, height;
  };
  // A width of 50 leaves 2 columns past the last whole block of 8, and a height of 30 leaves 6
  // rows.
  const Case cases[] = {
      {"sides of partial MCUs", ti::jpeg(50, 30), {HalfSelector::Whole, std::nullopt, 90}, 30, 50},
      {"a turned half", ti::jpeg(64, 32), {HalfSelector::Left, std::nullopt, 90}, 32, 32},
      {"an EXIF orientation",
       ti::with_orientation(ti::jpeg(48, 32), 6),
       {HalfSelector::Whole, std::nullopt, 90},
       32,
       48},
  };
  for (const auto& c : cases) {
    auto out = transform_page(c.bytes, c.cut);
    ASSERT_TRUE(out) << c.what << ": " << out.error();
    auto back = decode_image(out->bytes);
    ASSERT_TRUE(back) << c.what;
    EXPECT_EQ(back->width, c.width) << c.what;
    EXPECT_EQ(back->height, c.height) << c.what;
    // 1 is EXIF's upright value: any other would make a viewer that honours the tag turn the page
    // once more.
    EXPECT_EQ(jpeg_orientation(out->bytes), 1) << c.what;
  }
  // A budget of 64 * 64 = 4096 bytes allows one byte a pixel, too little for a colour page, so the
  // lossless path has to respect the budget too.
  auto big = turn_jpeg_losslessly(ti::jpeg(64, 64), 90, 64 * 64);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), "The image is too large to decode.");
}

TEST(PageTransform, FailuresAreSentences) {
  auto garbage = transform_page("not an image at all", {HalfSelector::Whole, std::nullopt, 90});
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error(), "Can't decode page: The data is not an image of a known format.");
  // Half of one column is no column. The page itself decodes, so the message lacks the decoding
  // prefix.
  auto thin = transform_page(ti::png(ti::pattern(1, 30)), {HalfSelector::Left});
  ASSERT_FALSE(thin);
  EXPECT_EQ(thin.error(), "Nothing of the page would be left: it is too narrow to cut.");
  // Even the kept half, 32 * 64 * 3 = 6144 bytes, would exceed this budget of 4096.
  auto big = transform_page(ti::png(ti::pattern(64, 64)), {HalfSelector::Left}, 64 * 64);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), "Can't decode page: The image is too large to decode.");
}

}  // namespace
}  // namespace pln
