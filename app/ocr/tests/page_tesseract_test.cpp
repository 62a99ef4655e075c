// Page recognition through the real Tesseract engines on pages drawn at test time: framed panels,
// closed balloons with two lines of lettering, and artwork that must give no box.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>

#include "archive/archive_cache.hpp"
#include "core/app.hpp"
#include "core/events.hpp"
#include "image/testing/images.hpp"
#include "ocr/commands.hpp"
#include "ocr/ocr_lang.hpp"
#include "ocr/page_recognition.hpp"
#include "ocr/recognition_calls.hpp"
#include "ocr/testing/cli_run.hpp"
#include "ocr/testing/comic_page.hpp"
#include "ocr/text_classes.hpp"
#include "pages/page_edit_epoch.hpp"
#include "platform/testing/scoped_env.hpp"

namespace pln {
namespace {

using test_text::Bubble;
using test_text::ComicPage;

// Letters and digits only, lower-cased: case, spaces and punctuation aside.
std::string comparable(std::string_view text) {
  std::string out;
  for (const auto& ch : text_chars(unicode_lower(text)))
    if (is_alphanumeric(ch.c)) append_utf8(out, ch.c);
  return out;
}

// The balloon's inside, its radii less half the outline's width, within 1 % of the page.
void expect_outline_on_inside(const OcrRect& outline, const Bubble& b, const std::string& text) {
  const double inner_rx = b.rx - b.stroke / 2, inner_ry = b.ry - b.stroke / 2;
  EXPECT_NEAR(outline.x, (b.cx - inner_rx) / ComicPage::W, 0.01) << text;
  EXPECT_NEAR(outline.y, (b.cy - inner_ry) / ComicPage::H, 0.01) << text;
  EXPECT_NEAR(outline.x + outline.w, (b.cx + inner_rx) / ComicPage::W, 0.01) << text;
  EXPECT_NEAR(outline.y + outline.h, (b.cy + inner_ry) / ComicPage::H, 0.01) << text;
}

TEST(PageTesseract, BalloonsInReadingOrderWithTheirOutlines) {
  struct Case {
    bool japanese;
    bool rtl;
    std::vector<std::size_t> order;
  } cases[] = {{false, false, {0, 1, 2}}, {false, true, {1, 0, 2}}, {true, true, {1, 0, 2}}};
  for (const auto& c : cases) {
    ComicPage page(c.japanese, 7);
    auto boxes = recognize_page_image(page.png, c.rtl, c.japanese ? "ja" : "en");
    ASSERT_TRUE(boxes) << boxes.error();
    EXPECT_EQ(current_ocr_lang(), "en");
    ASSERT_EQ(boxes->size(), 3u) << c.japanese;
    for (std::size_t i = 0; i < 3; ++i) {
      const OcrBox& box = (*boxes)[i];
      EXPECT_EQ(comparable(box.text), comparable(page.texts[c.order[i]])) << box.text;
      ASSERT_TRUE(box.outline) << box.text;
      expect_outline_on_inside(*box.outline, page.bubbles[c.order[i]], box.text);
    }
  }
}

TEST(PageTesseract, VerticalKanaIsAnsweredWithoutFailing) {
  // One character a line down a tall balloon, as vertical lettering stands: the engines mostly miss it,
  // but the page is answered rather than failed, and the thread's language is English again.
  const auto page = test_text::render_page(
      400, 600, {{"\u884c\n\u3053\n\u3046\n\u304b", 186, 180, 28, test_text::kJapaneseFont}}, {{200, 300, 80, 200, 4}});
  auto boxes = recognize_page_image(page.png, true, "ja");
  EXPECT_TRUE(boxes) << boxes.error();
  EXPECT_EQ(current_ocr_lang(), "en");
}

TEST(PageTesseract, BubblesAcrossThePageEdgeStayOnThePage) {
  // Balloons packed edge to edge in rows that run off every side of the page, their lettering cut by it:
  // the engine is handed nothing outside the page, and every box and outline lies on it.
  constexpr std::uint32_t W = 900, H = 700;
  std::vector<Bubble> bubbles;
  std::vector<test_text::Text> texts;
  for (int row = 0; row < 5; ++row)
    for (int col = 0; col < 6; ++col) {
      const double cx = -40 + col * 190 + (row % 2) * 95, cy = -30 + row * 180;
      bubbles.push_back({cx, cy, 95, 90, 4});
      texts.push_back({"HEY!\nWAIT", int(cx - 45), int(cy - 30), 26});
    }
  // Thick artwork running off the page beside the balloons.
  const std::vector<test_text::Stroke> art{
      {-40, 350, 300, -40, 70}, {600, 760, 960, 420, 90}, {-20, 690, 920, 690, 40}};
  const auto page = test_text::render_page(W, H, texts, bubbles, art);
  ::testing::internal::CaptureStderr();
  auto boxes = recognize_page_image(page.png, false, "en");
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(boxes) << boxes.error();
  EXPECT_FALSE(boxes->empty());
  EXPECT_EQ(err.find("Error in"), std::string::npos) << err;
  auto on_page = [](const OcrRect& r) {
    return r.x >= 0 && r.y >= 0 && r.w >= 0 && r.h >= 0 && r.x + r.w <= 1 + 1e-9 && r.y + r.h <= 1 + 1e-9;
  };
  for (const auto& b : *boxes) {
    EXPECT_TRUE(on_page({b.x, b.y, b.w, b.h})) << b.text << " " << b.x << " " << b.y << " " << b.w << " " << b.h;
    if (b.outline) EXPECT_TRUE(on_page(*b.outline)) << b.text;
  }
}

// ocr_page as the window runs it: a page of many balloons, the caller going away while it is read. The
// answer is the cancellation sentence, at the region the recognition had reached.
TEST(PageTesseract, ACancelledOcrPageAnswersItsSentence) {
  namespace fs = std::filesystem;
  testing::TempDir dir;
  std::vector<Bubble> bubbles;
  std::vector<test_text::Text> texts;
  for (int row = 0; row < 8; ++row)
    for (int col = 0; col < 5; ++col) {
      const double cx = 110 + col * 220, cy = 110 + row * 220;
      bubbles.push_back({cx, cy, 95, 90, 4});
      texts.push_back({"HEY!\nWAIT", int(cx - 45), int(cy - 30), 26});
    }
  const auto page = test_text::render_page(1100, 1760, texts, bubbles);
  fs::create_directories(dir / "Series" / "Chapter 1");
  std::ofstream(dir / "Series" / "Chapter 1" / "001.png", std::ios::binary) << page.png;

  RecordingEmitter emitter;
  App app(emitter, Folders{});
  manage_recognition_calls(app);
  manage_archive_cache(app);
  app.manage<PageEditEpoch>("PageEditEpoch");
  register_ocr_commands(app.commands());
  std::promise<std::pair<bool, Json>> answer;
  auto answered = answer.get_future();
  invoke(app, "ocr_page",
         Json{{"path", (dir / "Series").string()}, {"chapterIndex", 0}, {"pageIndex", 0}, {"rtl", false}},
         Resolver([&](bool ok, const Json& v) {
           answer.set_value({ok, v});
         }));
  // Stopped once it is under way; the deadline only catches a recognition that never starts.
  auto& calls = app.state<RecognitionCalls>().unlocked();
  for (auto until = std::chrono::steady_clock::now() + std::chrono::minutes(5);
       calls.running() == 0 && answered.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready &&
       std::chrono::steady_clock::now() < until;) {
  }
  stop_recognitions(app);
  const auto [ok, value] = answered.get();
  EXPECT_FALSE(ok);
  EXPECT_EQ(value, Json(std::string(kOcrCancelled)));
}

#ifdef PAGELIN_CLI
TEST(PageTesseract, OcrPageFromAShell) {
  namespace fs = std::filesystem;
  testing::TempDir dir;
  const fs::path series = dir / "Series";
  fs::create_directories(series / "Chapter 1");
  fs::create_directories(series / "Chapter 2");
  const ComicPage english(false, 7), japanese(true, 7);
  std::ofstream(series / "Chapter 1" / "001.png", std::ios::binary) << english.png;
  std::ofstream(series / "Chapter 1" / "002.png", std::ios::binary) << japanese.png;
  std::ofstream(series / "Chapter 2" / "001.png", std::ios::binary) << "garbage, not a picture";
  std::ofstream(series / "Chapter 2" / "002.avif", std::ios::binary) << test_images::avif(64, 64);

  auto invoke = [&](int chapter, int page, bool rtl, const char* lang) {
    const Json args{{"path", series.string()},
                    {"chapterIndex", chapter},
                    {"pageIndex", page},
                    {"rtl", rtl},
                    {"lang", lang ? Json(lang) : Json(nullptr)}};
    auto run = test_cli::run_cli("invoke ocr_page '" + args.dump() + "'");
    EXPECT_EQ(run.lines.size(), 1u) << ::testing::PrintToString(run.lines);
    return run.lines.empty() ? std::string() : run.lines.back();
  };
  // Boxes as the shell sees them: texts in reading order, each with its balloon's inside.
  auto expect_page = [](const std::string& line, const ComicPage& page, std::vector<std::size_t> order) {
    ASSERT_TRUE(line.starts_with("OK ")) << line;
    const Json boxes = Json::parse(line.substr(3));
    ASSERT_EQ(boxes.size(), order.size()) << line;
    for (std::size_t i = 0; i < order.size(); ++i) {
      const std::string text = boxes[i].at("text");
      EXPECT_EQ(comparable(text), comparable(page.texts[order[i]])) << text;
      const Json& o = boxes[i].at("outline");
      ASSERT_EQ(o.size(), 4u) << text;
      expect_outline_on_inside(OcrRect{o[0], o[1], o[2], o[3]}, page.bubbles[order[i]], text);
    }
  };

  expect_page(invoke(0, 0, false, nullptr), english, {0, 1, 2});  // no language: English
  expect_page(invoke(0, 9, true, "ja"), japanese, {1, 0, 2});     // past the end: the last page
  EXPECT_EQ(invoke(2, 0, false, "en"), "ERR chapter not found");
  EXPECT_TRUE(invoke(1, 0, false, "en").starts_with("ERR decode: "));
  EXPECT_TRUE(invoke(1, 1, false, "en").starts_with("ERR decode: "));
}
#endif

}  // namespace
}  // namespace pln
