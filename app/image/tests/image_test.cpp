// The codec module: signatures, header sizes, every decoder, the pixel budget and the resampler.
#include <gtest/gtest.h>
#include <spng.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>

#include "image/image.hpp"
#include "image/resample.hpp"
#include "image/testing/images.hpp"

namespace pln {
namespace {

namespace ti = test_images;

struct FormatCase {
  const char* label;
  std::string bytes;
  ImageFormat format;
  bool lossless;             // decoded RGB equals the pattern exactly
  std::uint64_t peak_bytes;  // what the pixel budget counts for a 33x20 RGB decode
};

constexpr std::uint64_t kPixels = 33 * 20;

std::vector<FormatCase> format_cases() {
  return {
      {"jpeg", ti::jpeg(33, 20), ImageFormat::Jpeg, false, kPixels * 3},
      // The four-channel buffer beside the RGB output.
      {"cmyk jpeg", ti::jpeg_cmyk(33, 20), ImageFormat::Jpeg, false, kPixels * 7},
      // Every coefficient is held: 4:2:0 at 33x20 is 24 luma and 2 x 6 chroma blocks of 128 bytes.
      {"progressive jpeg", ti::jpeg_progressive(33, 20), ImageFormat::Jpeg, false, kPixels * 3 + 36 * 128},
      {"png", ti::png(ti::pattern(33, 20)), ImageFormat::Png, true, kPixels * 3},
      {"png with alpha", ti::png(ti::pattern(33, 20, 4)), ImageFormat::Png, true, kPixels * 4},
      // Lossless WebP decodes through four bytes a pixel beside the output.
      {"webp", ti::webp(ti::pattern(33, 20)), ImageFormat::WebP, true, kPixels * 7},
      {"webp with alpha", ti::webp(ti::pattern(33, 20, 4)), ImageFormat::WebP, false, kPixels * 7},
      // stb_image's buffer and the copy of it.
      {"bmp", ti::bmp(ti::pattern(33, 20)), ImageFormat::Bmp, true, kPixels * 6},
      {"gif", ti::gif(33, 20), ImageFormat::Gif, false, kPixels * 4},
  };
}

TEST(Codec, EveryFormatIsSniffedSizedAndDecoded) {
  const Image expected = ti::pattern(33, 20);
  for (const auto& c : format_cases()) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(sniff_image_format(c.bytes), c.format);
    EXPECT_EQ(image_size(c.bytes, c.format), (ImageSize{33, 20}));
    auto image = decode_image(c.bytes);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->width, 33u);
    EXPECT_EQ(image->height, 20u);
    EXPECT_EQ(image->channels, 3u);
    ASSERT_EQ(image->pixels.size(), 33u * 20 * 3);
    // Alpha is dropped, not blended: the colour stored under it shows.
    if (c.lossless) {
      EXPECT_EQ(image->pixels, expected.pixels);
    }
  }
}

TEST(Codec, AlphaIsKeptOnlyWhenAsked) {
  auto rgba = decode_image(ti::png(ti::pattern(8, 4, 4)), {.keep_alpha = true});
  ASSERT_TRUE(rgba);
  EXPECT_EQ(rgba->channels, 4u);
  EXPECT_EQ(rgba->pixels, ti::pattern(8, 4, 4).pixels);
  auto opaque = decode_image(ti::png(ti::pattern(8, 4, 3)), {.keep_alpha = true});
  ASSERT_TRUE(opaque);
  EXPECT_EQ(opaque->channels, 3u);
}

TEST(Codec, GifGivesItsFirstFrame) {
  auto image = decode_image(ti::gif(4, 3));
  ASSERT_TRUE(image);
  for (std::size_t i = 0; i < image->pixels.size(); i += 3)
    ASSERT_EQ((std::array{image->pixels[i], image->pixels[i + 1], image->pixels[i + 2]}),
              (std::array<std::uint8_t, 3>{255, 0, 0}));
}

TEST(Codec, AvifIsRecognisedButNotDecoded) {
  std::string avif = ti::avif(16, 16);
  EXPECT_EQ(sniff_image_format(avif), ImageFormat::Avif);
  EXPECT_FALSE(decode_image(avif));
}

TEST(Codec, DamagedAndForeignDataFailToDecode) {
  const std::string png = ti::png(ti::pattern(40, 30));
  const std::string jpeg = ti::jpeg(40, 30);
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"text", "just some text, not an image"},
      {"png cut inside its data", png.substr(0, png.size() / 2)},
      {"png signature only", png.substr(0, 8)},
      {"jpeg markers only", jpeg.substr(0, 20)},
      {"gif header only", ti::gif(4, 4).substr(0, 13)},
      {"webp cut", ti::webp(ti::pattern(40, 30)).substr(0, 30)},
      {"bmp header only", ti::bmp(ti::pattern(4, 4)).substr(0, 30)},
  };
  for (const auto& [label, bytes] : cases) EXPECT_FALSE(decode_image(bytes)) << label;
}

TEST(Codec, HeaderSizesNeedTheirOwnFormat) {
  const std::string png = ti::png(ti::pattern(30, 40));
  EXPECT_EQ(image_size(png, ImageFormat::Jpeg), std::nullopt);  // an x.jpg holding PNG data
  EXPECT_EQ(image_size(png, ImageFormat::Avif), std::nullopt);
  // A JPEG whose frame header sits behind a large metadata segment.
  std::string jpeg = ti::jpeg(30, 40);
  std::string app1 = "\xFF\xE1";
  app1 += char(0xFF);
  app1 += char(0xF0);
  app1 += std::string(0xFFF0 - 2, 'x');
  jpeg.insert(2, app1);
  EXPECT_EQ(image_size(jpeg, ImageFormat::Jpeg), (ImageSize{30, 40}));
  EXPECT_EQ(image_size(jpeg.substr(0, 1000), ImageFormat::Jpeg), std::nullopt);
  ASSERT_TRUE(decode_image(jpeg));
  // A top-down BMP stores its height negated.
  std::string bmp = ti::bmp(ti::pattern(5, 7));
  std::int32_t negative = -7;
  std::memcpy(bmp.data() + 22, &negative, 4);
  EXPECT_EQ(image_size(bmp, ImageFormat::Bmp), (ImageSize{5, 7}));
}

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(Codec, ThePixelBudgetIsCheckedBeforeAnyAllocation) {
  const long before = peak_rss_kib();
  auto bomb = decode_image(ti::png_header(100000, 100000));
  ASSERT_FALSE(bomb);
  EXPECT_EQ(bomb.error(), "The image is too large to decode.");
  EXPECT_LT(peak_rss_kib() - before, 64 * 1024);

  // Each decoder counts what it holds at its peak: it refuses one byte less and accepts exactly that.
  for (const auto& c : format_cases()) {
    SCOPED_TRACE(c.label);
    EXPECT_FALSE(decode_image(c.bytes, {.budget = c.peak_bytes - 1}));
    EXPECT_TRUE(decode_image(c.bytes, {.budget = c.peak_bytes}));
  }
}

TEST(Codec, JpegDecodesAtTheSmallestDctScaleThatStaysLargeEnough) {
  const std::string jpeg = ti::jpeg(1600, 2400);
  struct Case {
    ImageSize at_least;
    ImageSize decoded;
  };
  for (const auto& c : std::vector<Case>{{{0, 0}, {1600, 2400}},
                                         {{720, 1080}, {800, 1200}},
                                         {{480, 720}, {600, 900}},
                                         {{200, 300}, {200, 300}},
                                         {{801, 1}, {1000, 1500}},
                                         {{3000, 3000}, {1600, 2400}}}) {
    auto image = decode_image(jpeg, {.at_least = c.at_least});
    ASSERT_TRUE(image);
    EXPECT_EQ((ImageSize{image->width, image->height}), c.decoded) << c.at_least.width << "x" << c.at_least.height;
  }
}

TEST(Codec, EncodedJpegDecodesToTheSameSize) {
  auto bytes = encode_jpeg(ti::pattern(17, 9, 4), 80);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(sniff_image_format(*bytes), ImageFormat::Jpeg);
  EXPECT_EQ(image_size(*bytes, ImageFormat::Jpeg), (ImageSize{17, 9}));
  EXPECT_FALSE(encode_jpeg(Image{}, 80));
}

// spng's own encoding (every row filter tried) of `samples` in the given colour type, and its own decoding.
std::string spng_encoded(std::uint32_t width, std::uint32_t height, std::uint8_t colour_type,
                         const std::vector<std::uint8_t>& samples) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{width, height, 8, colour_type, 0, 0, 0};
  spng_set_ihdr(ctx, &ihdr);
  int error = spng_encode_image(ctx, samples.data(), samples.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  std::size_t size = 0;
  void* buffer = error == 0 ? spng_get_png_buffer(ctx, &size, &error) : nullptr;
  spng_ctx_free(ctx);
  std::string out(buffer ? static_cast<const char*>(buffer) : "", size);
  std::free(buffer);
  return out;
}
std::vector<std::uint8_t> spng_decoded(const std::string& png, int format) {
  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_png_buffer(ctx, png.data(), png.size());
  std::size_t size = 0;
  spng_decoded_image_size(ctx, format, &size);
  std::vector<std::uint8_t> out(size);
  const int error = spng_decode_image(ctx, out.data(), out.size(), format, 0);
  spng_ctx_free(ctx);
  return error == 0 ? out : std::vector<std::uint8_t>{};
}

TEST(Codec, EveryPngEffortIsLossless) {
  std::vector<Image> sources;
  for (const std::uint32_t channels : {3u, 4u}) {
    // Grainy colour and, with four channels, an alpha of every value.
    const Image rgb = ti::scan_like(67, 41, 1);
    Image& source = sources.emplace_back(Image{rgb.width, rgb.height, channels, {}});
    for (std::size_t i = 0; i < rgb.pixels.size(); i += 3) {
      source.pixels.insert(source.pixels.end(), rgb.pixels.begin() + i, rgb.pixels.begin() + i + 3);
      if (channels == 4) source.pixels.push_back(std::uint8_t(i * 7));
    }
  }
  for (const std::uint32_t channels : {1u, 2u, 3u, 4u}) {
    // Flat areas as a mask has them: runs of one value from a pixel to past the longest copy, across rows,
    // between single pixels of another.
    Image& source = sources.emplace_back(Image{301, 7, channels, {}});
    for (std::uint32_t y = 0; y < source.height; ++y)
      for (std::uint32_t x = 0; x < source.width; ++x) {
        const std::uint8_t v = x < 2 * y || x == 150 + y ? 190 : x < 280 ? 255 : 0;
        for (std::uint32_t c = 0; c < channels; ++c) source.pixels.push_back(c + 1 == channels ? v : std::uint8_t(c));
      }
  }
  for (const PngEffort effort : {PngEffort::Best, PngEffort::Quick, PngEffort::Flat})
    for (const Image& source : sources) {
      SCOPED_TRACE(testing::Message() << int(effort) << " " << source.channels << " " << source.width);
      auto png = encode_png(source, effort);
      ASSERT_TRUE(png) << png.error();
      // Every channel count back as it is: spng's own decoding of the file.
      EXPECT_EQ(spng_decoded(*png, SPNG_FMT_PNG), source.pixels);
      if (source.channels < 3) continue;
      auto back = decode_image(*png, {.keep_alpha = true});
      ASSERT_TRUE(back) << back.error();
      EXPECT_EQ(back->channels, source.channels);
      EXPECT_EQ(back->pixels, source.pixels);
    }
}

// Plain 8-bit PNGs are inflated and unfiltered outside spng: the pixels must be spng's, grey spread to RGB
// and alpha dropped or kept alike.
TEST(Codec, PlainPngsDecodeAsSpngDecodesThem) {
  struct Case {
    std::uint8_t colour_type;
    std::uint32_t channels;
    bool keep_alpha;
  } cases[] = {
      {SPNG_COLOR_TYPE_GRAYSCALE, 1, false},       {SPNG_COLOR_TYPE_TRUECOLOR, 3, false},
      {SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 4, false}, {SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 4, true},
      {SPNG_COLOR_TYPE_GRAYSCALE, 1, true},
  };
  const Image grain = ti::scan_like(67, 41, 1);
  for (const auto& c : cases) {
    std::vector<std::uint8_t> samples;
    for (std::size_t i = 0; i < grain.pixels.size(); i += 3)
      for (std::uint32_t k = 0; k < c.channels; ++k) samples.push_back(std::uint8_t(grain.pixels[i + k % 3] + 40 * k));
    const std::string png = spng_encoded(grain.width, grain.height, c.colour_type, samples);
    ASSERT_FALSE(png.empty());
    const bool rgba = c.keep_alpha && c.channels == 4;
    auto ours = decode_image(png, {.keep_alpha = c.keep_alpha});
    ASSERT_TRUE(ours) << ours.error();
    EXPECT_EQ(ours->channels, rgba ? 4u : 3u);
    EXPECT_EQ(ours->pixels, spng_decoded(png, rgba ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8))
        << int(c.colour_type) << " " << c.keep_alpha;
  }
}

Image gray_row(std::vector<std::uint8_t> values) {
  Image img{std::uint32_t(values.size()), 1, 3, {}};
  for (auto v : values) img.pixels.insert(img.pixels.end(), {v, v, v});
  return img;
}
std::vector<std::uint8_t> reds(const Image& img) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < img.pixels.size(); i += img.channels) out.push_back(img.pixels[i]);
  return out;
}

TEST(Resample, BoxAveragesTheAreaEachPixelCovers) {
  struct Case {
    std::vector<std::uint8_t> in;
    std::uint32_t width;
    std::vector<std::uint8_t> out;
  };
  for (const auto& c : std::vector<Case>{
           {{0, 100, 200, 40}, 2, {50, 120}},
           {{0, 90, 180}, 2, {30, 150}},  // fractional edges: (0 + 90/2) / 1.5 and (90/2 + 180) / 1.5
           {{10, 200}, 4, {10, 10, 200, 200}},
           {{10, 20, 30}, 1, {20}},
           {{7, 9}, 2, {7, 9}},
       })
    EXPECT_EQ(reds(resize(gray_row(c.in), c.width, 1, Filter::Box)), c.out);
}

TEST(Resample, BoxShrinkAveragesWholePixelsFromCeilingToCeiling) {
  struct Case {
    std::vector<std::uint8_t> in;
    std::uint32_t width;
    std::vector<std::uint8_t> out;
  };
  for (const auto& c : std::vector<Case>{
           {{0, 10, 20, 30, 41}, 2, {10, 36}},              // r = 2.5: [0, 3) and [3, 5), means rounded half up
           {{0, 10, 20, 30, 40, 50, 60}, 3, {10, 35, 55}},  // r = 7/3: [0, 3), [3, 5), [5, 7)
           {{1, 2}, 1, {2}},
           {{7, 9}, 2, {7, 9}},
       })
    EXPECT_EQ(reds(box_shrink(gray_row(c.in), c.width, 1)), c.out);
  // One mean over the whole block, not a mean of row means: (1 + 2) / 4 is 0, where rounding each row first
  // would give 1.
  Image block{2, 2, 4, {0, 0, 0, 255, 1, 1, 1, 255, 0, 0, 0, 255, 0, 0, 0, 255}};
  EXPECT_EQ(box_shrink(block, 1, 1).pixels, (std::vector<std::uint8_t>{0, 0, 0, 255}));
}

TEST(Resample, EveryFilterKeepsAFlatImageFlatAndMakesTheAskedSize) {
  const Image flat = ti::solid(37, 23, 90, 160, 250);
  for (Filter f : {Filter::Box, Filter::Triangle, Filter::Lanczos3, Filter::CatmullRom})
    for (auto [w, h] :
         std::vector<std::pair<std::uint32_t, std::uint32_t>>{{10, 7}, {37, 23}, {100, 3}, {1, 1}, {0, 0}}) {
      Image out = resize(flat, w, h, f);
      EXPECT_EQ(out.width, std::max(w, 1u));
      EXPECT_EQ(out.height, std::max(h, 1u));
      ASSERT_EQ(out.pixels.size(), std::size_t(out.width) * out.height * 3);
      for (std::size_t i = 0; i < out.pixels.size(); i += 3)
        ASSERT_EQ((std::array{out.pixels[i], out.pixels[i + 1], out.pixels[i + 2]}),
                  (std::array<std::uint8_t, 3>{90, 160, 250}));
    }
}

TEST(Resample, SmoothFiltersInterpolateBetweenPixels) {
  // Doubling two pixels: the triangle filter blends a quarter of the neighbour into the inner pixels.
  EXPECT_EQ(reds(resize(gray_row({0, 200}), 4, 1, Filter::Triangle)), (std::vector<std::uint8_t>{0, 50, 150, 200}));
  // Catmull-Rom weighs the nearer pixel more and the one beyond negatively: 0.867 and 0.227 inside (renormalised
  // to 41 of 200), and at the ends the cut kernel overshoots (0 clamps, 218 stays).
  EXPECT_EQ(reds(resize(gray_row({0, 200}), 4, 1, Filter::CatmullRom)), (std::vector<std::uint8_t>{0, 41, 159, 218}));
  // Lanczos overshoots at a hard edge and is clamped to the sample range.
  auto edge = reds(resize(gray_row({0, 0, 0, 255, 255, 255}), 12, 1, Filter::Lanczos3));
  EXPECT_EQ(edge.front(), 0);
  EXPECT_EQ(edge.back(), 255);
  EXPECT_TRUE(std::is_sorted(edge.begin() + 4, edge.begin() + 8));
}

}  // namespace
}  // namespace pln
