/*
 * Checks how one page becomes WebP or AVIF, from the size and pool arithmetic up to the real
 * encoders. encode_page_image decodes the bytes, turns and fits the pixels, encodes them and keeps
 * the smaller file, returning an error if decoding or encoding fails. For such input optimize_page
 * gives the source bytes back marked as failed, so a caller still has a page to write. Tests that
 * must see the prepared pixels or choose the encoded size pass a FakeEncoder in place of the real
 * one.
 */
#include <gtest/gtest.h>

#include "image/testing/images.hpp"
#include "optimize/job.hpp"
#include "optimize/page_encode.hpp"

namespace pln {
namespace {

namespace ti = test_images;

// A limit of 0 leaves that side unbounded, so the defaults keep the page at its full size.
PageSettings webp_settings(std::uint32_t max_width = 0, std::uint32_t max_height = 0, bool gray = false) {
  return {"webp", max_width, max_height, 80, gray};
}

// An encoder that records what it was given and answers with a file of a chosen size.
struct FakeEncoder {
  std::size_t size;
  // Mutable because the call operator is const. Each call overwrites the last record, so a test
  // has to check it before encoding again.
  mutable Image seen;
  mutable bool gray = false;
  Result<std::string> operator()(const Image& pixels, const PageSettings&, bool g) const {
    seen = pixels;
    gray = g;
    // Not a real image, which is enough because only the length of the answer decides whether it
    // is kept.
    return std::string(size, 'x');
  }
};

TEST(PageEncode, FittedSizes) {
  struct Case {
    ImageSize page;
    std::uint32_t max_w, max_h;
    ImageSize want;
  };
  // For 3000x1000 within 1500x400 the factors are 0.5 and 0.4; the smaller gives 1200x400. For
  // 10000x3 at width 100 the height would be 0.03 and is raised to 1. Pages below the limit are
  // not enlarged.
  for (const auto& c : std::vector<Case>{
           {{1800, 2700}, 0, 0, {1800, 2700}},
           {{1200, 900}, 1200, 0, {1200, 900}},    // exactly as wide as the limit
           {{1000, 5000}, 1200, 0, {1000, 5000}},  // a limit of 0 is no bound
           {{2400, 5000}, 1200, 0, {1200, 2500}},
           {{2400, 5000}, 0, 1000, {480, 1000}},
           {{3000, 1000}, 1500, 400, {1200, 400}},  // the tighter side decides
           {{10000, 3}, 100, 0, {100, 1}},          // never below one pixel
       }) {
    EXPECT_EQ(fitted_size(c.page, c.max_w, c.max_h), c.want) << c.page.width << "x" << c.page.height;
  }
}

// The scale runs against quality, so 100 maps to 0. Quality 82 gives 119, and 119 * 63 / 255 is
// about 29.4, which becomes 29.
TEST(PageEncode, AvifQuantizerFollowsTheQualityCurve) {
  // 0-255 values 0, 119, 159, 252 on AV1's 0-63 scale.
  for (auto [quality, q] : std::vector<std::pair<int, int>>{{100, 0}, {82, 29}, {50, 39}, {1, 62}})
    EXPECT_EQ(avif_quantizer(std::uint8_t(quality)), q) << quality;
}

TEST(PageEncode, PoolSizes) {
  struct Case {
    std::uint64_t requested;
    unsigned processors, want;
  };
  // One processor is left free, so 8 allow at most 7 workers. A request of 0 asks for that
  // maximum, a larger one is cut down to it, and the result is never below 1, even when the
  // processor count is given as 0.
  for (const auto& c : std::vector<Case>{{0, 8, 7},
                                         {64, 8, 7},
                                         {7, 8, 7},
                                         {3, 8, 3},
                                         {1, 8, 1},
                                         {0, 2, 1},
                                         {5, 2, 1},
                                         {0, 1, 1},
                                         {4, 1, 1},
                                         {0, 0, 1}})
    EXPECT_EQ(optimize_pool_size(c.requested, c.processors), c.want) << c.requested << " on " << c.processors;
}

TEST(PageEncode, RefusesOtherFormatsAfterDecoding) {
  const std::string page = ti::jpeg(64, 64);
  for (const char* format : {"WEBP", "png", "", " webp"}) {
    // The format must match exactly here: "WEBP" is refused although the job accepts "WebP", so
    // callers have to pass the lower-case form.
    auto r = encode_page_image(page, "jpg", {format, 0, 0, 80, false});
    ASSERT_FALSE(r) << format;
    EXPECT_EQ(r.error(), "Choose WebP or AVIF output");
  }
  // Undecodable bytes report the decoder first, even with a wrong format.
  auto r = encode_page_image("plain text", "jpg", {"png", 0, 0, 80, false});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Could not decode image: ")) << r.error();
}

TEST(PageEncode, BadPagesPassThroughMarkedFailed) {
  struct Case {
    std::string bytes, extension, format, want_extension;
  };
  const std::string cut = ti::jpeg(64, 64).substr(0, 200);
  // Text, an AVIF source, a JPEG cut off after 200 bytes and a PNG header claiming 100000x100000
  // all fail in the decoder. The page keeps its own extension; only the cut one, which has none,
  // takes the format's.
  for (const auto& c : std::vector<Case>{{"this is text", "jpg", "avif", "jpg"},
                                         {ti::avif(16, 16), "avif", "webp", "avif"},
                                         {cut, "", "webp", "webp"},
                                         {ti::png_header(100000, 100000), "png", "webp", "png"}}) {
    auto r = encode_page_image(c.bytes, c.extension, {c.format, 0, 0, 80, false});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Could not decode image: ")) << r.error();
    const auto page = optimize_page(c.bytes, c.extension, {c.format, 0, 0, 80, false});
    EXPECT_TRUE(page.failed);
    EXPECT_FALSE(page.reencoded);
    EXPECT_EQ(page.bytes, c.bytes);
    EXPECT_EQ(page.extension, c.want_extension);
  }
}

TEST(PageEncode, TallerThanWebpCanHoldFails) {
  // WebP allows at most 16383 pixels a side. The settings set no limit, so the 20000 rows reach
  // the encoder unshrunk and the failure comes from encoding, not decoding.
  const std::string page = ti::png(ti::solid(800, 20000, 200, 200, 200));
  auto r = encode_page_image(page, "png", webp_settings());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Could not encode WebP: ")) << r.error();
  const auto kept = optimize_page(page, "png", webp_settings());
  EXPECT_TRUE(kept.failed);
  EXPECT_EQ(kept.bytes, page);
  EXPECT_EQ(kept.extension, "png");
}

TEST(PageEncode, KeepsTheSmallerFile) {
  const std::string page = ti::jpeg(120, 80);
  struct Case {
    std::string name;
    std::string bytes;
    std::size_t encoded_size;
    bool gray;
    bool want_new;
  };
  const std::string colour = ti::png(ti::pattern(120, 80));
  const std::string gray = ti::png(ti::solid(120, 80, 90, 90, 90));
  // The new file has to be strictly smaller; equal size keeps the source. The exception is a
  // colour page with gray asked for: it is replaced even by a larger file, since keeping it would
  // leave the page in colour. A page that is gray already follows the size rule again.
  for (const auto& c : std::vector<Case>{
           {"smaller", page, page.size() - 1, false, true},
           {"equal size", page, page.size(), false, false},
           {"larger", page, page.size() + 10, false, false},
           {"colour page flattened, gray larger", colour, colour.size() + 10, true, true},
           {"gray page, new file larger", gray, gray.size() + 10, true, false},
           {"gray page, new file smaller", gray, gray.size() - 1, true, true},
       }) {
    FakeEncoder enc{c.encoded_size};
    // Passed by reference, so what the encoder records ends up in enc and not in a copy.
    auto r = encode_page_image(c.bytes, "", webp_settings(0, 0, c.gray), std::cref(enc));
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_EQ(r->reencoded, c.want_new) << c.name;
    EXPECT_EQ(r->bytes, c.want_new ? std::string(c.encoded_size, 'x') : c.bytes) << c.name;
    EXPECT_EQ(r->extension, "webp") << c.name;  // no source extension: the format's
  }
}

TEST(PageEncode, PixelsReachTheEncoderPrepared) {
  // Alpha channel without a transparent pixel: still encoded from RGBA.
  Image opaque = ti::solid(40, 30, 10, 200, 30);
  Image rgba{40, 30, 4, {}};
  for (std::size_t i = 0; i < 40 * 30; ++i) rgba.pixels.insert(rgba.pixels.end(), {10, 200, 30, 255});
  // A one-byte answer is smaller than the source, and the same encoder serves all the calls in
  // this test.
  FakeEncoder enc{1};
  ASSERT_TRUE(encode_page_image(ti::png(rgba), "png", webp_settings(), std::cref(enc)));
  EXPECT_EQ(enc.seen.channels, 4u);
  ASSERT_TRUE(encode_page_image(ti::png(opaque), "png", webp_settings(), std::cref(enc)));
  EXPECT_EQ(enc.seen.channels, 3u);

  // Gray: Rec. 709 luminance rounded down, equal channels, and the encoder told so.
  ASSERT_TRUE(encode_page_image(ti::png(opaque), "png", webp_settings(0, 0, true), std::cref(enc)));
  EXPECT_TRUE(enc.gray);
  // (21260 + 1430400 + 21660) / 10000 is 147.332, and integer division makes it 147.
  const std::uint8_t y = std::uint8_t((2126 * 10 + 7152 * 200 + 722 * 30) / 10000);
  EXPECT_EQ(enc.seen.pixels[0], y);
  EXPECT_EQ(enc.seen.pixels[1], y);
  EXPECT_EQ(enc.seen.pixels[2], y);

  // Fitted with the exact size; an animated GIF gives its first frame only.
  ASSERT_TRUE(encode_page_image(ti::gif(300, 100), "gif", webp_settings(150, 0), std::cref(enc)));
  EXPECT_EQ(enc.seen.width, 150u);
  EXPECT_EQ(enc.seen.height, 50u);
}

TEST(PageEncode, TurnsJpegsUprightBeforeFitting) {
  // Orientation 6 means the stored 200x100 picture is shown turned by a quarter, as 100x200.
  // Fitting that to width 50 gives 50x100; fitting first would give 50x25 and, once turned, 25x50.
  const std::string sideways = ti::with_orientation(ti::jpeg(200, 100), 6);
  EXPECT_EQ(jpeg_orientation(sideways), 6);
  FakeEncoder enc{1};
  ASSERT_TRUE(encode_page_image(sideways, "jpg", webp_settings(50, 0), std::cref(enc)));
  EXPECT_EQ(enc.seen.width, 50u);
  EXPECT_EQ(enc.seen.height, 100u);
}

TEST(PageEncode, RealEncodersProduceTheirFormats) {
  const std::string page = ti::jpeg(300, 400, 3);
  for (const char* format : {"webp", "avif"}) {
    for (bool gray : {false, true}) {
      // The low quality keeps the new file below the JPEG's size; otherwise the source would be
      // kept and the format checks would look at a JPEG.
      auto r = encode_page_image(page, "jpg", {format, 0, 0, 30, gray});
      ASSERT_TRUE(r) << format << ": " << r.error();
      ASSERT_TRUE(r->reencoded) << format;
      EXPECT_EQ(r->extension, format);
      EXPECT_EQ(sniff_image_format(r->bytes), std::string(format) == "webp" ? ImageFormat::WebP : ImageFormat::Avif);
      // Only WebP is read back, because decode fails on AVIF input, as the bad pages test shows.
      if (std::string(format) == "webp") {
        auto back = decode_image(r->bytes);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->width, 300u);
      }
    }
  }
  // CMYK pages decode and convert like any other.
  auto cmyk = encode_page_image(ti::jpeg_cmyk(64, 64), "jpg", {"webp", 0, 0, 80, false});
  EXPECT_TRUE(cmyk) << cmyk.error();
}

}  // namespace
}  // namespace pln
