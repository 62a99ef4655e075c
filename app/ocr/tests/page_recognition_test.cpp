#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <thread>

#include "image/testing/images.hpp"
#include "ocr/grey_page.hpp"
#include "ocr/ocr_cache.hpp"
#include "ocr/ocr_lang.hpp"
#include "ocr/page_recognition.hpp"
#include "ocr/recognition_calls.hpp"
#include "ocr/testing/grey_canvas.hpp"
#include "platform/testing/scoped_env.hpp"

namespace pln {
namespace {

using test_grey::Canvas;
using test_grey::rgb_of;

OcrLine line(std::string text, double x, double y, double w, double h, float confidence = 1.0f) {
  return OcrLine{std::move(text), x, y, w, h, confidence};
}

std::vector<std::string> texts_of(const std::vector<OcrLine>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(l.text);
  return out;
}

// Rec. 709 luma in 32-bit floats, rounded half away from zero, for every grey and a spread of colours, in
// RGB and RGBA.
TEST(PagePipeline, GreyPageIsRoundedLuma) {
  for (const std::uint32_t channels : {3u, 4u}) {
    Image rgb{256 + 64, 1, channels, {}};
    for (int v = 0; v < 256; ++v)
      for (std::uint32_t k = 0; k < channels; ++k) rgb.pixels.push_back(std::uint8_t(k == 3 ? 7 : v));
    for (int i = 0; i < 64; ++i)
      for (std::uint32_t k = 0; k < channels; ++k) rgb.pixels.push_back(std::uint8_t(i * 37 + k * 101 + i * i * k));
    const GreyImage grey = grey_from_rgb(rgb);
    ASSERT_EQ(grey.pixels.size(), std::size_t(rgb.width));
    for (std::uint32_t x = 0; x < rgb.width; ++x) {
      const std::uint8_t* p = rgb.pixels.data() + std::size_t(x) * channels;
      EXPECT_EQ(grey.pixels[x], std::uint8_t(std::lround(0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2])))
          << x << " of " << channels;
    }
  }
}

TEST(PagePipeline, CropList) {
  struct Case {
    const char* name;
    std::vector<PixelRect> regions;
    std::vector<PixelRect> crops;
  } cases[] = {
      {"one small region: no crop", {{0, 0, 100, 100}}, {}},
      {"exactly a third is not larger", {{0, 0, 300, 100}}, {}},
      {"one region larger than a third: its four 65 % corner tiles",
       {{10, 20, 310, 121}},
       {{10, 20, 205, 85}, {115, 20, 310, 85}, {10, 56, 205, 121}, {115, 56, 310, 121}}},
      {"two regions: both, then the tiles of the large one",
       {{0, 0, 20, 20}, {0, 0, 400, 100}},
       {{0, 0, 20, 20}, {0, 0, 400, 100}, {0, 0, 260, 65}, {140, 0, 400, 65}, {0, 35, 260, 100}, {140, 35, 400, 100}}},
  };
  for (const auto& c : cases) EXPECT_EQ(crop_list(c.regions, 300, 300), c.crops) << c.name;
}

TEST(PagePipeline, MergeRule) {
  struct Case {
    const char* name;
    OcrLine added;
    std::vector<std::string> after;
  } cases[] = {
      {"a whole-page line wins even against a longer text",
       line("much longer text", 0.1, 0.1, 0.2, 0.05),
       {"whole", "crop"}},
      {"a longer text replaces an earlier crop line in place",
       line("longer crop", 0.5, 0.5, 0.2, 0.05),
       {"whole", "longer crop"}},
      {"a tie keeps the earlier", line("pord", 0.5, 0.5, 0.2, 0.05), {"whole", "crop"}},
      {"characters, not bytes, are counted", line("\u00e9\u00e9\u00e9", 0.5, 0.5, 0.2, 0.05), {"whole", "crop"}},
      {"no overlap: appended", line("new", 0.1, 0.8, 0.2, 0.05), {"whole", "crop", "new"}},
      // Overlap 0.02 × 0.05 of areas 0.01: exactly 10 %, well under 30 %.
      {"a small overlap is none", line("neighbour", 0.28, 0.1, 0.2, 0.05), {"whole", "crop", "neighbour"}},
  };
  for (const auto& c : cases) {
    std::vector<OcrLine> lines{line("whole", 0.1, 0.1, 0.2, 0.05), line("crop", 0.5, 0.5, 0.2, 0.05)};
    merge_crop_line(lines, 1, c.added);
    EXPECT_EQ(texts_of(lines), c.after) << c.name;
  }
}

TEST(PagePipeline, TallUnsureLinesGo) {
  struct Case {
    const char* name;
    std::vector<OcrLine> lines;
    std::vector<std::string> after;
  } cases[] = {
      {"taller than 1.6 × the median and unsure",
       {line("a", 0, 0, 1, 0.02), line("b", 0, 0, 1, 0.02), line("tall", 0, 0, 1, 0.033, 0.74f)},
       {"a", "b"}},
      {"exactly 1.6 × stays", {line("a", 0, 0, 1, 0.025), line("tall", 0, 0, 1, 0.04, 0.5f)}, {"a", "tall"}},
      {"sure lines stay however tall", {line("a", 0, 0, 1, 0.02), line("tall", 0, 0, 1, 0.2, 0.75f)}, {"a", "tall"}},
      {"a height that is not a number counts as taller",
       {line("a", 0, 0, 1, 0.02), line("odd", 0, 0, 1, NAN, 0.1f)},
       {"a"}},
      {"confidence not a number counts as unsure", {line("a", 0, 0, 1, 0.02), line("odd", 0, 0, 1, 0.5, NAN)}, {"a"}},
      {"without sure lettered lines nothing goes",
       {line("!!", 0, 0, 1, 0.02), line("tall", 0, 0, 1, 0.5, 0.1f)},
       {"!!", "tall"}},
  };
  for (auto& c : cases) {
    drop_tall_unsure_lines(c.lines);
    EXPECT_EQ(texts_of(c.lines), c.after) << c.name;
  }
}

TEST(PagePipeline, CapsFlag) {
  struct Case {
    std::vector<const char*> texts;
    bool caps;
  } cases[] = {
      {{"HELLO THERE", "WHAT", "NO", "ok"}, true},  // "NO" and "ok" have under 3 letters
      {{"HELLO", "HELLO", "HELLO", "HELLO", "HELLO", "HELLO", "HELLO", "hello", "hello", "hello"}, true},  // 7 of 10
      {{"HELLO", "HELLO", "hello"}, false},                                                                // 2 of 3
      {{"ok", "!?"}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    std::vector<OcrLine> lines;
    for (auto t : c.texts) lines.push_back(line(t, 0, 0, 1, 1));
    EXPECT_EQ(lettered_in_capitals(lines), c.caps) << (c.texts.empty() ? "" : c.texts[0]);
  }
}

TEST(PagePipeline, RegionAssignment) {
  const std::vector<PixelRect> regions{{0, 0, 100, 100}, {200, 0, 300, 100}, {0, 200, 300, 300}};
  // Centres (page 300 × 300): inside the second; between the first two at equal distance; nearest the third.
  const std::vector<OcrLine> lines{line("in", 0.7, 0.1, 0.1, 0.1), line("tie", 0.45, 0.1, 0.1, 0.1),
                                   line("low", 0.45, 0.55, 0.1, 0.1)};
  EXPECT_EQ(assign_regions(lines, regions, 300, 300), (std::vector<std::size_t>{1, 0, 2}));
}

TEST(PagePipeline, WhiteningPaintsWidenedEllipses) {
  Canvas c(200, 100, 0);
  const std::vector<OcrRect> areas{{0.4, 0.4, 0.2, 0.2}, {NAN, 0.1, 0.1, 0.1}, {0.95, 0.95, 0.2, 0.2}};
  whiten_text_areas(c.page, areas);
  // Margin 3 pixels: the first area's ellipse has radii 20 × 1.2 + 3 = 27 across and 10 × 1.2 + 3 = 15 down.
  EXPECT_EQ(c.page.at(100, 50), 255);
  EXPECT_EQ(c.page.at(100 + 26, 50), 255);
  EXPECT_EQ(c.page.at(100 + 28, 50), 0);
  EXPECT_EQ(c.page.at(100, 50 + 14), 255);
  EXPECT_EQ(c.page.at(100, 50 + 16), 0);
  EXPECT_EQ(c.page.at(80, 40), 255);  // the box's corner, inside the widened ellipse
  EXPECT_EQ(c.page.at(78, 38), 0);
  EXPECT_EQ(c.page.at(199, 99), 255);  // the area at the page's corner is clipped to it
}

// An engine whose answer depends on the size of the bitmap it is given; it counts its calls.
class PageEngine final : public OcrEngine {
 public:
  std::function<Result<std::vector<EngineLine>>(const OcrBitmap&)> answer;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> seen;
  std::optional<std::uint32_t> max_image_dimension() override { return std::nullopt; }
  Result<std::vector<EngineLine>> recognize(const OcrBitmap& bitmap) override {
    seen.emplace_back(bitmap.width, bitmap.height);
    return answer ? answer(bitmap) : std::vector<EngineLine>{};
  }
};

class PageEngines final : public OcrEngineSource {
 public:
  PageEngine engine;
  std::vector<std::string> tags;
  OcrEngine* engine_for(std::string_view tag) override {
    tags.emplace_back(tag);
    return &engine;
  }
};

// Two framed panels stacked on a 400 × 600 page, each with one balloon of two lettered lines.
struct TwoPanels {
  Canvas c{400, 600};
  TwoPanels() {
    for (long top : {10L, 310L}) {
      c.fill(10, top, 390, top + 280, 0);
      c.fill(14, top + 4, 386, top + 276, 255);
      c.ring(200, top + 140, 130, 80);
      c.letters(150, top + 120, 250, 160 + top);
    }
  }
  std::string png() const { return test_images::png(rgb_of(c.page)); }
};

EngineWord word(std::string text, double x, double y, double w, double h) {
  return EngineWord{std::move(text), x, y, w, h, 0.95f};
}

// The lettering of both panels when the whole page is read; crops read nothing.
Result<std::vector<EngineLine>> two_panel_lines(const OcrBitmap& b) {
  if (b.width != 400 || b.height != 600) return std::vector<EngineLine>{};
  return std::vector<EngineLine>{{word("TOP", 150, 130, 100, 12)},
                                 {word("PANEL.", 150, 144, 100, 12)},
                                 {word("LOWER", 150, 430, 100, 12)},
                                 {word("PANEL.", 150, 444, 100, 12)}};
}

TEST(PagePipeline, PagesOfTwoPanels) {
  TwoPanels page;
  PageEngines engines;
  engines.engine.answer = two_panel_lines;
  auto boxes = recognize_page_image(page.png(), false, "en", engines);
  ASSERT_TRUE(boxes) << boxes.error();
  ASSERT_EQ(boxes->size(), 2u);
  EXPECT_EQ((*boxes)[0].text, "Top panel.");
  EXPECT_EQ((*boxes)[1].text, "Lower panel.");
  EXPECT_TRUE((*boxes)[0].caps);
  for (const auto& b : *boxes) {
    ASSERT_TRUE(b.outline);
    EXPECT_LT(b.outline->x, b.x);
    EXPECT_GT(b.outline->x + b.outline->w, b.x + b.w);
  }
  // The whole page; both panels as crops (grown by 6 pixels, 392 × 292); each panel is larger than a third of
  // the page, so its four tiles (247 × 182 before growing); then one re-read per box at twice its size.
  ASSERT_EQ(engines.engine.seen.size(), 1u + 2 + 8 + 2);
  EXPECT_EQ(engines.engine.seen[0], (std::pair<std::uint32_t, std::uint32_t>{400, 600}));
  EXPECT_EQ(engines.engine.seen[1], (std::pair<std::uint32_t, std::uint32_t>{392, 292}));
  EXPECT_EQ(engines.engine.seen[3], (std::pair<std::uint32_t, std::uint32_t>{259, 194}));
  EXPECT_EQ(engines.engine.seen[11].first % 2, 0u);
  EXPECT_EQ(current_ocr_lang(), "en");
}

TEST(PagePipeline, AStoppedRecognitionReadsNoFurtherRegion) {
  // The caller goes away during the n-th of the page's 13 readings (the whole page, 10 crops, 2 re-read
  // bubbles): no reading follows and the answer is the cancellation. A recognition that starts later runs.
  const std::string png = TwoPanels().png();
  for (std::size_t n : {1u, 2u, 11u, 12u, 13u}) {
    RecognitionCalls calls;
    RecognitionCalls::Entry call(calls);
    PageEngines engines;
    engines.engine.answer = [&](const OcrBitmap& b) {
      if (engines.engine.seen.size() == n) calls.stop_all();
      return two_panel_lines(b);
    };
    auto boxes = recognize_page_image(png, false, "en", engines, &call.stop());
    ASSERT_FALSE(boxes) << n;
    EXPECT_EQ(boxes.error(), kOcrCancelled) << n;
    EXPECT_EQ(engines.engine.seen.size(), n);
    EXPECT_EQ(current_ocr_lang(), "en") << n;
    RecognitionCalls::Entry later(calls);
    EXPECT_FALSE(later.stop().requested()) << n;
  }
}

TEST(PagePipeline, CropsAreClippedToThePage) {
  const Image page = test_images::solid(10, 8, 1, 2, 3);
  struct Case {
    std::uint32_t x0, y0, x1, y1, width, height;
  } cases[] = {{2, 2, 6, 6, 4, 4}, {8, 6, 14, 12, 2, 2}, {12, 9, 20, 20, 0, 0}};
  for (const auto& c : cases) {
    const Image cut = cut_out(page, c.x0, c.y0, c.x1, c.y1);
    EXPECT_EQ(cut.width, c.width) << c.x0;
    EXPECT_EQ(cut.height, c.height) << c.x0;
    EXPECT_EQ(cut.pixels.size(), std::size_t(c.width) * c.height * page.channels) << c.x0;
  }
}

TEST(PagePipeline, ADarkBalloonWithLightLetteringGetsItsOutline) {
  Canvas c(400, 300);
  c.disc(200, 150, 130, 80, 0);
  c.letters(150, 130, 250, 156, 255);
  PageEngines engines;
  engines.engine.answer = [](const OcrBitmap& b) -> Result<std::vector<EngineLine>> {
    if (b.width != 400 || b.height != 300) return std::vector<EngineLine>{};
    return std::vector<EngineLine>{{word("DARK", 150, 130, 100, 12)}, {word("NIGHT.", 150, 144, 100, 12)}};
  };
  auto boxes = recognize_page_image(test_images::png(rgb_of(c.page)), false, "en", engines);
  ASSERT_TRUE(boxes) << boxes.error();
  ASSERT_EQ(boxes->size(), 1u);
  ASSERT_TRUE((*boxes)[0].outline);
  // The disc less the one-pixel erosion of the paper test.
  const OcrRect& o = *(*boxes)[0].outline;
  EXPECT_NEAR(o.x, 71.0 / 400, 2.0 / 400);
  EXPECT_NEAR(o.x + o.w, 329.0 / 400, 2.0 / 400);
  EXPECT_NEAR(o.y, 71.0 / 300, 2.0 / 300);
  EXPECT_NEAR(o.y + o.h, 229.0 / 300, 2.0 / 300);
}

TEST(PagePipeline, BadInputAndFailures) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::string> fail_on;  // the engine fails on bitmaps of other than the page's size
    const char* error_start;             // null: succeeds with no box
  } cases[] = {
      {"garbage bytes", "not an image at all", {}, "decode: "},
      {"an AVIF page", test_images::avif(64, 64), {}, "decode: "},
      {"a failing crop fails the page", TwoPanels().png(), "broken crop", "Tesseract OCR: broken crop"},
      {"a white page", test_images::png(test_images::solid(300, 300, 255, 255, 255)), {}, nullptr},
      {"panels without text", TwoPanels().png(), {}, nullptr},
  };
  for (const auto& c : cases) {
    PageEngines engines;
    engines.engine.answer = [&](const OcrBitmap& b) -> Result<std::vector<EngineLine>> {
      if (c.fail_on && b.width != 400) return fail(*c.fail_on);
      return std::vector<EngineLine>{};
    };
    auto boxes = recognize_page_image(c.bytes, true, "ja", engines);
    if (c.error_start) {
      ASSERT_FALSE(boxes) << c.name;
      EXPECT_TRUE(boxes.error().starts_with(c.error_start)) << c.name << ": " << boxes.error();
    } else {
      ASSERT_TRUE(boxes) << c.name << ": " << boxes.error();
      EXPECT_TRUE(boxes->empty()) << c.name;
    }
    EXPECT_EQ(current_ocr_lang(), "en") << c.name;
    for (const auto& tag : engines.tags) EXPECT_EQ(tag, "ja-JP") << c.name;
  }
}

TEST(OcrCacheTest, TheStoreAfterTheLastEmptiesIt) {
  OcrCache cache;
  for (int i = 0; i < 300; ++i) cache.store("k" + std::to_string(i), {});
  EXPECT_EQ(cache.size(), 300u);
  EXPECT_TRUE(cache.find("k0"));
  cache.store("k300", {OcrBox{}});
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_FALSE(cache.find("k0"));
  ASSERT_TRUE(cache.find("k300"));
  EXPECT_EQ(cache.find("k300")->size(), 1u);
}

using testing::write_file;

TEST(OcrCacheTest, RecognisePageAnswersFromTheCacheUntilThePageChanges) {
  testing::TempDir dir;
  const auto series = dir / "Series";
  std::filesystem::create_directories(series / "Chapter 1");
  TwoPanels page;
  const std::string png = page.png();
  write_file(series / "Chapter 1" / "001.png", png);
  write_file(series / "Chapter 1" / "002.png", png);
  ocr_cache().clear();
  std::uint64_t epoch = 7;  // the page-edit epoch the pages are read under
  ArchiveCache archives;

  PageEngines engines;
  auto calls = [&] { return engines.engine.seen.size(); };
  const std::string path = series.string();

  EXPECT_EQ(recognize_page(archives, epoch, path, 1, 0, false, "en", engines).error(), "chapter not found");
  ASSERT_TRUE(recognize_page(archives, epoch, path, 0, 5, false, "en", engines));  // past the end: the last page
  const auto first = calls();
  EXPECT_GT(first, 0u);

  // A hit reads no file: the page's bytes are garbage now, rewritten in place (the folder keeps its time).
  write_file(series / "Chapter 1" / "002.png", std::string(png.size(), 'x'));
  ASSERT_TRUE(recognize_page(archives, epoch, path, 0, 5, false, "en", engines));
  EXPECT_EQ(calls(), first);
  // Another direction or language is another entry.
  EXPECT_TRUE(recognize_page(archives, epoch, path, 0, 5, true, "en", engines).error().starts_with("decode: "));

  // A new epoch recognises again.
  epoch = 8;
  EXPECT_TRUE(recognize_page(archives, epoch, path, 0, 5, false, "en", engines).error().starts_with("decode: "));

  // A page replaced by a rename changes the chapter folder: recognised again, then answered from the cache.
  auto replace_page = [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // past the file system's clock tick
    write_file(series / "Chapter 1" / "tmp", png);
    std::filesystem::rename(series / "Chapter 1" / "tmp", series / "Chapter 1" / "002.png");
  };
  replace_page();
  ASSERT_TRUE(recognize_page(archives, epoch, path, 0, 1, false, "en", engines));
  const auto before = calls();
  ASSERT_TRUE(recognize_page(archives, epoch, path, 0, 1, false, "en", engines));
  EXPECT_EQ(calls(), before);
  replace_page();
  ASSERT_TRUE(recognize_page(archives, epoch, path, 0, 1, false, "en", engines));
  EXPECT_GT(calls(), before);

  // A failure caches nothing.
  write_file(series / "Chapter 1" / "001.png", "broken");
  EXPECT_FALSE(recognize_page(archives, epoch, path, 0, 0, false, "en", engines));
  write_file(series / "Chapter 1" / "001.png", png);  // rewritten in place: the same key
  EXPECT_TRUE(recognize_page(archives, epoch, path, 0, 0, false, "en", engines));
  ocr_cache().clear();
}

}  // namespace
}  // namespace pln
