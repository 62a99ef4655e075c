/*
 * Drives recognize_with and push_word_run with a scripted engine, so the arithmetic between an
 * engine's word boxes and the returned lines can be checked exactly. A test puts an engine into
 * the source under a language tag, hands in image bytes made on the spot, then compares the lines,
 * the bitmap size the engine saw or the tags asked for. Word boxes are in pixels of the bitmap the
 * engine receives, while expected lines are fractions of the image. The entry must be in the map
 * before the call, since an absent tag counts as a language that is not installed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "image/testing/images.hpp"
#include "ocr/ocr_lang.hpp"
#include "ocr/recognize.hpp"
#include "platform/testing/scoped_env.hpp"

namespace pln {
namespace {

// An engine that answers what the test wrote and remembers the bitmap it was given.
class ScriptedEngine final : public OcrEngine {
 public:
  std::optional<std::uint32_t> max_dimension;
  std::vector<EngineLine> answer;
  // When set, this wins over the answer, so a test can fill both and see that no partial words
  // come through.
  std::optional<std::string> error;
  std::uint32_t seen_width = 0, seen_height = 0, seen_channels = 0;
  int calls = 0;

  std::optional<std::uint32_t> max_image_dimension() override { return max_dimension; }
  Result<std::vector<EngineLine>> recognize(const OcrBitmap& bitmap) override {
    // Counted before the error is looked at, so a failing call counts too.
    ++calls;
    seen_width = bitmap.width;
    seen_height = bitmap.height;
    seen_channels = bitmap.channels;
    if (error) return fail(*error);
    return answer;
  }
};

class ScriptedSource final : public OcrEngineSource {
 public:
  // The keys are the installed languages. The transparent std::less<> lets find take the
  // string_view without building a string.
  std::map<std::string, ScriptedEngine, std::less<>> engines;
  std::vector<std::string> asked;

  OcrEngine* engine_for(std::string_view tag) override {
    // Recorded before the lookup, so tags that are not installed show up in the list as well.
    asked.emplace_back(tag);
    auto it = engines.find(tag);
    // The pointer leads into the map. Map nodes do not move, so it stays valid while the source
    // lives, even if more engines are added.
    return it == engines.end() ? nullptr : &it->second;
  }
};

// No locale variables: the profile languages are English alone.
struct NoLocale {
  testing::ScopedEnv language{"LANGUAGE", std::nullopt}, lc_all{"LC_ALL", std::nullopt},
      lc_messages{"LC_MESSAGES", std::nullopt}, lang{"LANG", std::nullopt};
};

EngineWord word(std::string text, double x, double y, double w, double h, float confidence = 1.0f) {
  return EngineWord{std::move(text), x, y, w, h, confidence};
}

// The scripted engine never looks at pixels, so only the size of this white page matters.
std::string page(std::uint32_t width, std::uint32_t height) {
  return test_images::png(test_images::solid(width, height, 255, 255, 255));
}

TEST(Recognize, WordsFarApartOnOneEngineLineBecomeSeparateLines) {
  struct Case {
    double second_x;
    std::vector<std::string> texts;
  } cases[] = {
      {300, {"far", "apart"}},  // gap 240 > 1.5 × 20
      {85, {"far apart"}},      // gap 25
      {90, {"far apart"}},      // gap 30: exactly the limit joins
      {90.5, {"far", "apart"}},
  };
  for (const auto& c : cases) {
    ScriptedSource source;
    // The right word is listed first, so the expected texts also need a sort by left edge. "far"
    // ends at 10 + 50 = 60, which makes the gap second_x - 60: 90 gives 30 and joins, 90.5 gives
    // 30.5 and splits.
    source.engines["en-US"].answer = {{word("apart", c.second_x, 40, 60, 20), word("far", 10, 40, 50, 20)}};
    auto lines = recognize_with(source, page(400, 100), "en-US");
    ASSERT_TRUE(lines) << lines.error();
    std::vector<std::string> texts;
    for (const auto& l : *lines) texts.push_back(l.text);
    EXPECT_EQ(texts, c.texts) << c.second_x;
    EXPECT_DOUBLE_EQ(lines->front().x, 10.0 / 400);
    // Holds for one line or two, because "apart" is in the last line either way. For 300 the right
    // edge is 360 / 400 = 0.9.
    EXPECT_DOUBLE_EQ(lines->back().x + lines->back().w, (c.second_x + 60) / 400);
    EXPECT_DOUBLE_EQ(lines->front().y, 40.0 / 100);
    EXPECT_DOUBLE_EQ(lines->front().h, 20.0 / 100);
  }
}

TEST(Recognize, GapLimitIsOneAndAHalfMedianWordHeights) {
  struct Case {
    std::vector<double> heights;  // of the three words, spaced 31 px apart
    std::size_t lines;
  } cases[] = {
      {{10, 20, 30}, 3},                           // median 20: limit 30
      {{10, 30, 21}, 1},                           // median 21: limit 31.5
      {{40, 40, NAN}, 1},   {{0.2, 0.5, 0.1}, 3},  // below one pixel counts as one: limit 1.5
      {{NAN, NAN, NAN}, 3}, {{40, NAN, NAN}, 3},   // NaN sorts last: the median is NaN
  };
  for (const auto& c : cases) {
    ScriptedSource source;
    EngineLine words;
    double x = 0;
    // Words are 10 wide and start at 0, 41 and 82, so both gaps are 31. A limit of 30 splits at
    // both, one of 31.5 at neither. With a NaN limit no gap counts as small enough, so each word
    // stands alone.
    for (std::size_t i = 0; i < c.heights.size(); ++i, x += 10 + 31) words.push_back(word("w", x, 0, 10, c.heights[i]));
    source.engines["en-US"].answer = {words};
    auto lines = recognize_with(source, page(400, 100), "en-US");
    ASSERT_TRUE(lines) << lines.error();
    EXPECT_EQ(lines->size(), c.lines) << c.heights[0] << " " << c.heights[1];
  }
}

TEST(Recognize, LinesWithoutWordsProduceNothingAndOrderIsKept) {
  ScriptedSource source;
  source.engines["en-US"].answer = {{}, {word("one", 0, 0, 10, 10)}, {}, {word("two", 0, 20, 10, 10)}};
  auto lines = recognize_with(source, page(100, 100), "en-US");
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), 2u);
  EXPECT_EQ((*lines)[0].text, "one");
  EXPECT_EQ((*lines)[1].text, "two");
}

TEST(Recognize, ALineIsTheBoundingBoxOfItsWordsWithTheirMeanConfidence) {
  ScriptedSource source;
  // By left edge the order is a, b, c, with gaps of 10 and 5 under the limit of 1.5 × 20. The
  // right edge is the largest of 20, 50 and 65, the top the smaller of 10 and 12, and the bottom
  // the larger of 40 and 32, so the height is 30 of 100.
  source.engines["en-US"].answer = {
      {word("b", 30, 12, 20, 20, 0.5f), word("a", 0, 10, 20, 30, 0.9f), word("c", 55, NAN, 10, 15, 0.7f)}};
  auto lines = recognize_with(source, page(200, 100), "en-US");
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), 1u);
  const OcrLine& l = lines->front();
  EXPECT_EQ(l.text, "a b c");
  EXPECT_DOUBLE_EQ(l.x, 0);
  EXPECT_DOUBLE_EQ(l.y, 0.10);
  EXPECT_DOUBLE_EQ(l.w, 65.0 / 200);
  EXPECT_DOUBLE_EQ(l.h, 0.30);  // the NaN top is passed over
  EXPECT_NEAR(l.confidence, 0.7f, 1e-6);
}

TEST(Recognize, WordsWithEqualLeftEdgesKeepTheEnginesOrder) {
  ScriptedSource source;
  // Needs a stable sort: with equal keys another sort could put "second" in front.
  source.engines["en-US"].answer = {{word("first", 5, 0, 10, 10), word("second", 5, 0, 10, 10)}};
  auto lines = recognize_with(source, page(100, 100), "en-US");
  ASSERT_TRUE(lines);
  EXPECT_EQ(lines->front().text, "first second");
}

TEST(Recognize, PushWordRunAppendsOneLineAndEmptiesTheRun) {
  std::vector<OcrLine> lines;
  std::vector<WordBox> run;
  // An empty run must append nothing, otherwise a line without text or box would appear.
  push_word_run(run, 100, 100, lines);
  EXPECT_TRUE(lines.empty());
  run = {word("x\xff", 10, 10, 10, 10)};
  // The two numbers are the width and height that pixels are divided by, so the top is 10 / 50 =
  // 0.2.
  push_word_run(run, 100, 50, lines);
  EXPECT_TRUE(run.empty());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "x\uFFFD");  // engine bytes that are no UTF-8 never leave as such
  EXPECT_DOUBLE_EQ(lines[0].y, 0.2);
  EXPECT_FLOAT_EQ(lines[0].confidence, 1.0f);
}

TEST(Recognize, LargeImagesAreFittedToTheEnginesLimitAndNeverEnlarged) {
  struct Case {
    // The longer side is brought down to the limit and the other follows in proportion: 5200 ×
    // 1000 under 2600 is halved to 2600 × 500.
    std::uint32_t width, height;
    std::optional<std::uint32_t> max;
    std::uint32_t seen_width, seen_height;
  } cases[] = {
      {5200, 1000, 2600, 2600, 500},
      {5200, 1000, std::nullopt, 2600, 500},  // no limit named: 2600
      {1000, 3000, 1500, 500, 1500},
      {300, 200, 2600, 300, 200},
      {2600, 2600, 2600, 2600, 2600},
      {3, 1001, 1000, 3, 1000},  // 2.997 rounds to 3
      {1000, 2, 10, 10, 1},      // never below one pixel
      {40, 20, 0, 1, 1},         // a limit of 0 counts as 1
  };
  for (const auto& c : cases) {
    ScriptedSource source;
    // Indexing creates the entry, which is what installs the language. The reference stays good
    // for reading what the engine saw after the call.
    auto& engine = source.engines["en-US"];
    engine.max_dimension = c.max;
    // The word fills the bitmap the engine should receive, so its line must span the whole image.
    // Dividing by the original width instead would give 2600 / 5200 = 0.5 in the first case.
    engine.answer = {{word("wide", 0, 0, double(c.seen_width), double(c.seen_height))}};
    auto lines = recognize_with(source, page(c.width, c.height), "en-US");
    ASSERT_TRUE(lines) << lines.error();
    EXPECT_EQ(engine.seen_width, c.seen_width) << c.width << "x" << c.height;
    EXPECT_EQ(engine.seen_height, c.seen_height) << c.width << "x" << c.height;
    EXPECT_EQ(engine.seen_channels, 3u);
    // Fractions of the image whatever size the engine saw.
    EXPECT_DOUBLE_EQ(lines->front().w, 1.0);
    EXPECT_DOUBLE_EQ(lines->front().h, 1.0);
  }
}

TEST(Recognize, AMissingLanguageFallsBackToTheUsersLanguagesThenEnglish) {
  struct Case {
    std::optional<std::string> lang;
    std::vector<std::string> installed;
    std::string tag;
    std::string used;
    // The order of asking is part of the check, and asking stops at the first installed tag: ja-JP
    // alone when it is there, but ko-KR, de-DE and en-US when only English is.
    std::vector<std::string> asked;
  } cases[] = {
      {std::nullopt, {"ja-JP", "en-US"}, "ja-JP", "ja-JP", {"ja-JP"}},
      {std::nullopt, {"en-US"}, "ja-JP", "en-US", {"ja-JP", "en-US"}},
      {"de_DE.UTF-8", {"de-DE", "en-US"}, "ko-KR", "de-DE", {"ko-KR", "de-DE"}},
      {"de_DE.UTF-8", {"en-US"}, "ko-KR", "en-US", {"ko-KR", "de-DE", "en-US"}},
  };
  for (const auto& c : cases) {
    NoLocale no_locale;
    // Declared after no_locale, so this value of LANG is the one in force during the call.
    testing::ScopedEnv lang("LANG", c.lang);
    ScriptedSource source;
    // Each engine answers with its own tag, so the recognised text tells which engine was used.
    for (const auto& tag : c.installed) source.engines[tag].answer = {{word(tag, 0, 0, 10, 10)}};
    auto lines = recognize_with(source, page(50, 50), c.tag);
    ASSERT_TRUE(lines) << lines.error();
    EXPECT_EQ(lines->front().text, c.used);
    EXPECT_EQ(source.asked, c.asked);
  }
}

TEST(Recognize, FailuresEndTheRecognitionWithOneSentence) {
  NoLocale no_locale;
  std::string png = page(64, 64);
  struct Case {
    const char* name;
    // With no language installed, bad bytes and a good image give the same sentence, so the
    // language is settled before the image is judged.
    bool installed;
    std::string bytes;
    // Given without a prefix. The expected sentence shows that "Tesseract OCR: " is added outside
    // the engine.
    std::optional<std::string> engine_error;
    std::string sentence;
  } cases[] = {
      {"no language, no image", false, "not an image", {}, std::string(kNoOcrLanguage)},
      {"no language, good image", false, png, {}, std::string(kNoOcrLanguage)},
      {"not an image", true, "not an image", {}, "decode: The data is not an image of a known format."},
      {"empty", true, "", {}, "decode: The data is not an image of a known format."},
      {"AVIF", true, test_images::avif(16, 16), {}, "decode: AVIF images are not decoded."},
      {"pixel bomb", true, test_images::png_header(100000, 100000), {}, "decode: The image is too large to decode."},
      {"engine failure", true, png, "recognition failed.", "Tesseract OCR: recognition failed."},
  };
  for (const auto& c : cases) {
    ScriptedSource source;
    if (c.installed) {
      auto& engine = source.engines["en-US"];
      engine.answer = {{word("partial", 0, 0, 10, 10)}};
      engine.error = c.engine_error;
    }
    auto lines = recognize_with(source, c.bytes, "en-US");
    ASSERT_FALSE(lines) << c.name;
    EXPECT_EQ(lines.error(), c.sentence) << c.name;
  }
}

TEST(Recognize, TruncatedPagesFailToDecode) {
  ScriptedSource source;
  source.engines["en-US"].answer = {{word("partial", 0, 0, 10, 10)}};
  for (std::string full : {page(64, 64), test_images::jpeg(64, 64)}) {
    // Half a file still begins with its format's signature, so the failure has to come from
    // decoding the incomplete data and not from an unknown format.
    auto lines = recognize_with(source, std::string_view(full).substr(0, full.size() / 2), "en-US");
    ASSERT_FALSE(lines);
    EXPECT_TRUE(lines.error().starts_with("decode: ")) << lines.error();
  }
  // A half decoded page must not reach the engine, or the scripted "partial" would come back as if
  // it had been read.
  EXPECT_EQ(source.engines["en-US"].calls, 0);
}

}  // namespace
}  // namespace pln
