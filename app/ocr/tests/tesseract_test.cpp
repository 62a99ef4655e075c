// Recognition through the real Tesseract engines on pages drawn at test time.
#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <tuple>

#include "core/parallel.hpp"
#include "ocr/ocr_lang.hpp"
#include "ocr/recognize.hpp"
#include "ocr/testing/cli_run.hpp"
#include "ocr/testing/rendered_text.hpp"
#include "platform/testing/scoped_env.hpp"

namespace pln {
namespace {

namespace fs = std::filesystem;
using test_text::Bubble;
using test_text::render_page;
using test_text::Text;

// Used to link a single model into an otherwise empty directory. A symlink can be made even when
// its target is absent, so on a system with another layout the test fails at recognition and not
// at the link.
constexpr const char* kDebianTessdata = "/usr/share/tesseract-ocr/5/tessdata";

// Japanese text may come back with spaces between glyphs, so both sides are stripped before
// comparing. Only the ASCII space goes, and no byte of a multi-byte UTF-8 character can equal it.
std::string without_spaces(std::string s) {
  std::erase(s, ' ');
  return s;
}

// Four edges and no sizes, so each can be compared with the ink on its own.
struct Px {
  double left, top, right, bottom;
};
// Lines hold fractions of the page, so width and height must be those of the rendered page. On a
// page 640 wide, x 0.1 and w 0.2 give the edges 64 and 192.
Px pixels(const OcrLine& line, double width, double height) {
  return {line.x * width, line.y * height, (line.x + line.w) * width, (line.y + line.h) * height};
}

// The tolerance holds for each edge separately, so a box of the right size in the wrong place
// fails too.
void expect_within(const OcrLine& line, const test_text::Ink& ink, double width, double height, double px = 2) {
  Px p = pixels(line, width, height);
  EXPECT_NEAR(p.left, ink.left, px) << line.text;
  EXPECT_NEAR(p.top, ink.top, px) << line.text;
  EXPECT_NEAR(p.right, ink.right, px) << line.text;
  EXPECT_NEAR(p.bottom, ink.bottom, px) << line.text;
}

// Linux keeps one directory entry per thread of the process here. The dot test leaves out "." and
// "..", and the result is 0 when the directory cannot be opened.
std::size_t thread_count() {
  std::size_t n = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) n += entry->d_name[0] != '.';
    closedir(dir);
  }
  return n;
}

TEST(Tesseract, KnownLinesComeBackWithTheirTextAndPlace) {
  // Debian's Japanese model places some glyph boxes up to 14 px off the ink; English ones sit within 2.
  struct Case {
    const char* lang;
    std::vector<Text> texts;
    double px;
  } cases[] = {
      {"en", {{"HELLO WORLD", 40, 30, 36}, {"The quick brown fox", 40, 130, 36}}, 2},
      {"ja",
       {{"\u3053\u3093\u306b\u3061\u306f\u4e16\u754c", 40, 30, 40, test_text::kJapaneseFont},
        {"\u65e5\u672c\u8a9e\u306e\u6587\u5b57", 40, 130, 40, test_text::kJapaneseFont}},
       16},
  };
  for (const auto& c : cases) {
    // recognize_image takes no tag, so the language reaches it through this scope, which must be
    // alive during the call.
    OcrLangScope lang(c.lang);
    auto page = render_page(640, 220, c.texts);
    auto lines = recognize_image(page.png);
    ASSERT_TRUE(lines) << lines.error();
    // Has to stop the test on a mismatch, because the loop below indexes both lists alike. It also
    // relies on the lines coming back from top to bottom.
    ASSERT_EQ(lines->size(), c.texts.size()) << c.lang;
    for (std::size_t i = 0; i < c.texts.size(); ++i) {
      EXPECT_EQ(without_spaces((*lines)[i].text), without_spaces(c.texts[i].text)) << c.lang;
      expect_within((*lines)[i], page.ink[i], 640, 220, c.px);
      // Tesseract's own scale runs to 100, so the upper bound below also catches a value that was
      // not brought to a fraction.
      EXPECT_GT((*lines)[i].confidence, 0.75f);
      EXPECT_LE((*lines)[i].confidence, 1.0f);
    }
  }
}

TEST(Tesseract, TwoWordGroupsFarApartOnOneRowAreTwoLines) {
  auto page = render_page(900, 120, {{"LEFT SIDE", 30, 40, 32}, {"RIGHT SIDE", 600, 40, 32}});
  auto lines = recognize_image(page.png);
  ASSERT_TRUE(lines) << lines.error();
  ASSERT_EQ(lines->size(), 2u);
  // The order of the two groups is not what is tested, so they are put from left to right before
  // being matched with the ink.
  std::sort(lines->begin(), lines->end(), [](const OcrLine& a, const OcrLine& b) { return a.x < b.x; });
  EXPECT_EQ((*lines)[0].text, "LEFT SIDE");
  EXPECT_EQ((*lines)[1].text, "RIGHT SIDE");
  expect_within((*lines)[0], page.ink[0], 900, 120);
  expect_within((*lines)[1], page.ink[1], 900, 120);
}

TEST(Tesseract, AShortTextInAClosedBubbleIsRead) {
  auto page = render_page(400, 260, {{"SIT ON IT!", 120, 112, 30}}, {Bubble{200, 130, 150, 90, 5}});
  auto lines = recognize_image(page.png);
  ASSERT_TRUE(lines) << lines.error();
  std::string all;
  // The separator keeps text split over two lines from matching the phrase by accident, while
  // extra stray lines are tolerated.
  for (const auto& l : *lines) all += l.text + "|";
  EXPECT_NE(all.find("SIT ON IT!"), std::string::npos) << all;
}

// A page whose pixels all have equal channels is handed to Tesseract as grey: it must read exactly as the
// same page with one corner pixel tinted, which takes the colour road.
TEST(Tesseract, AGreyPageReadsAsItsColourTwin) {
  struct Case {
    const char* tag;
    std::vector<Text> texts;
  } cases[] = {
      {"en-US", {{"WAIT FOR ME!", 110, 100, 30}, {"HOLD ON", 130, 150, 30}}},
      {"ja-JP", {{"\u5f85\u3063\u3066\u304f\u3060\u3055\u3044", 90, 110, 34, test_text::kJapaneseFont}}},
  };
  for (const auto& c : cases) {
    auto page = render_page(420, 280, c.texts, {Bubble{210, 140, 170, 100, 5}});
    auto grey = decode_image(page.png);
    ASSERT_TRUE(grey) << grey.error();
    ASSERT_EQ(grey->channels, 3u);
    Image tinted = *grey;
    // With three channels per pixel, index 2 is the last channel of the first pixel. Flipping its
    // lowest bit changes it by one step, which is enough to make the channels unequal and too
    // little to alter what is read.
    tinted.pixels[2] ^= 1;
    // Both calls start from decoded pixels, so the two pages differ in nothing but the flipped
    // bit.
    auto plain = recognize_pixels_with(tesseract_engines(), *grey, c.tag);
    auto coloured = recognize_pixels_with(tesseract_engines(), tinted, c.tag);
    ASSERT_TRUE(plain && coloured) << c.tag;
    // Two empty results would agree and the loop would compare nothing.
    ASSERT_FALSE(plain->empty()) << c.tag;
    ASSERT_EQ(plain->size(), coloured->size()) << c.tag;
    for (std::size_t i = 0; i < plain->size(); ++i) {
      const OcrLine &a = (*plain)[i], &b = (*coloured)[i];
      EXPECT_EQ(a.text, b.text) << c.tag;
      // Compared without tolerance: both roads must give the same numbers, not merely close ones.
      EXPECT_EQ(std::tie(a.x, a.y, a.w, a.h, a.confidence), std::tie(b.x, b.y, b.w, b.h, b.confidence)) << a.text;
    }
  }
}

TEST(Tesseract, AMissingLanguageReadsWithTheInstalledOne) {
  testing::TempDir dir;
  // English is the only model here, so Japanese is missing although the system may have it.
  fs::create_symlink(fs::path(kDebianTessdata) / "eng.traineddata", dir / "eng.traineddata");
  testing::ScopedEnv tessdata("TESSDATA_PREFIX", dir.path().string());
  // The user's language is Japanese as well, which leaves English as the last resort. LANGUAGE and
  // LC_ALL are cleared because they take precedence over LANG.
  testing::ScopedEnv lang("LANG", "ja_JP.UTF-8"), language("LANGUAGE", std::nullopt), lc_all("LC_ALL", std::nullopt);
  OcrLangScope ja("ja");
  auto lines = recognize_image(render_page(400, 100, {{"GOOD MORNING", 20, 30, 32}}).png);
  ASSERT_TRUE(lines) << lines.error();
  ASSERT_EQ(lines->size(), 1u);
  EXPECT_EQ(lines->front().text, "GOOD MORNING");
}

TEST(Tesseract, NoInstalledLanguageOrNoImageGivesItsSentence) {
  std::string png = render_page(100, 40, {{"HI", 10, 5, 20}}).png;
  testing::TempDir empty;
  {
    testing::ScopedEnv tessdata("TESSDATA_PREFIX", empty.path().string());
    // A good image and bad bytes must give the same sentence, since the missing language is
    // reported before decoding is tried.
    for (std::string_view bytes : {std::string_view(png), std::string_view("no image")}) {
      auto lines = recognize_image(bytes);
      ASSERT_FALSE(lines);
      EXPECT_EQ(lines.error(), kNoOcrLanguage);
    }
  }
  // Outside the block the usual models are found again, so the same bytes now get as far as the
  // decoder.
  auto lines = recognize_image("no image");
  ASSERT_FALSE(lines);
  EXPECT_EQ(lines.error(), "decode: The data is not an image of a known format.");
}

// A new thread loads at most one engine (none when another thread left one idle), and no more for the pages
// after its first.
TEST(Tesseract, OneThreadLoadsOneEngineForManyImages) {
  std::vector<std::string> pages;
  for (int i = 0; i < 20; ++i) pages.push_back(render_page(160, 48, {{"PAGE " + std::to_string(i), 8, 8, 24}}).png);
  std::uint64_t first_loads = 0, later_loads = 0;
  std::size_t read = 0;
  // A fresh thread is used because the test's own thread may already hold an engine from an
  // earlier test. Joining it before the checks makes the plain counters readable here.
  std::thread([&] {
    const std::uint64_t before = tesseract_engine_loads();
    for (const auto& page : pages) {
      auto lines = recognize_image(page);
      read += lines && !lines->empty();
      // The address tells the first page from the rest, so the loads it caused are kept apart from
      // the later ones.
      if (&page == &pages.front()) first_loads = tesseract_engine_loads() - before;
    }
    later_loads = tesseract_engine_loads() - before - first_loads;
  }).join();
  EXPECT_LE(first_loads, 1u);
  EXPECT_EQ(later_loads, 0u);
  // Without this, loads of zero would also be reached by pages that were never read.
  EXPECT_EQ(read, pages.size());
}

// An engine outlives the thread that loaded it, and a thread turning to another language leaves its engine
// for the next thread that asks for that one.
TEST(Tesseract, ThreadsTakeTheEnginesOtherThreadsLeft) {
  const std::string english = render_page(220, 48, {{"HELLO THERE", 8, 8, 24}}).png;
  const std::string japanese = render_page(220, 48, {{"\u65e5\u672c\u8a9e", 8, 8, 24, test_text::kJapaneseFont}}).png;
  // Reads the pages in order on one new thread and returns how many gave lines. The thread is
  // joined before the return, so its engines are free for the next one.
  auto read_on_a_thread = [](const std::vector<std::pair<const char*, const std::string*>>& pages) {
    std::size_t read = 0;
    std::thread([&] {
      for (const auto& [lang, page] : pages) {
        OcrLangScope scope(lang);
        auto lines = recognize_image(*page);
        read += lines && !lines->empty();
      }
    }).join();
    return read;
  };
  ASSERT_EQ(read_on_a_thread({{"en", &english}, {"ja", &japanese}}), 2u);  // both engines loaded and left
  const std::uint64_t before = tesseract_engine_loads();
  // Going from Japanese to English and back must pick up the engine left a moment before, so even
  // the third page loads nothing.
  EXPECT_EQ(read_on_a_thread({{"ja", &japanese}, {"en", &english}, {"ja", &japanese}}), 3u);
  EXPECT_EQ(read_on_a_thread({{"en", &english}}), 1u);
  EXPECT_EQ(tesseract_engine_loads() - before, 0u);
}

// Engines left idle are given back only once they waited as long as asked; a thread's held engine never is.
TEST(Tesseract, IdleEnginesAreFreedOnlyAfterWaitingLongEnough) {
  const std::string page = render_page(220, 48, {{"HELLO THERE", 8, 8, 24}}).png;
  auto read_on_a_thread = [&] {
    bool read = false;
    std::thread([&] {
      auto lines = recognize_image(page);
      read = lines && !lines->empty();
    }).join();
    return read;
  };
  ASSERT_TRUE(read_on_a_thread());  // its engine is left idle as the thread ends
  const std::uint64_t before = tesseract_engine_loads();
  // The engine has waited only moments, far less than an hour, so it must survive.
  drop_idle_ocr_engines(std::chrono::hours(1));
  ASSERT_TRUE(read_on_a_thread());
  EXPECT_EQ(tesseract_engine_loads() - before, 0u);  // too recent to go: taken again

  // Gives this thread an engine of its own before the drop, so that a held one and the idle ones
  // can be told apart.
  ASSERT_TRUE(recognize_image(page));  // held by this thread
  drop_idle_ocr_engines(std::chrono::seconds(0));
  // Counting starts anew after the drop, so both checks below measure only what the drop caused.
  const std::uint64_t after_drop = tesseract_engine_loads();
  ASSERT_TRUE(recognize_image(page));
  EXPECT_EQ(tesseract_engine_loads() - after_drop, 0u);  // the held one stays
  // A new thread cannot take the engine held here, and no idle one is left, so it has to load
  // exactly one.
  ASSERT_TRUE(read_on_a_thread());
  EXPECT_EQ(tesseract_engine_loads() - after_drop, 1u);  // the idle one went: loaded again
}

TEST(Tesseract, ThreadsNeverRecogniseWithMoreThreadsThanAsked) {
  std::vector<std::string> pages;
  for (int i = 0; i < 6; ++i)
    pages.push_back(render_page(600, 400, {{"SOME TEXT HERE", 30, 30, 40}, {"AND MORE TEXT", 30, 200, 40}}).png);
  constexpr unsigned kThreads = 2;
  std::atomic<bool> done{false};
  std::atomic<std::size_t> most{0};
  std::size_t baseline = 0;
  std::atomic<bool> measured{false};
  std::thread watcher([&] {
    // Counted from inside the watcher, so the watcher itself is part of the baseline. The flag is
    // set after the count, and work starts only once it is seen.
    baseline = thread_count();
    measured = true;
    while (!done) {
      // Only this thread writes the maximum, so a load followed by a store loses nothing.
      most = std::max(most.load(), thread_count());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  while (!measured) std::this_thread::yield();
  std::atomic<std::size_t> read{0};
  for_each_parallel(pages.size(), kThreads, [&](std::size_t i) {
    auto lines = recognize_image(pages[i]);
    // Both drawn lines must be found, so the thread limit is measured while real recognition runs.
    read += lines && lines->size() == 2;
  });
  done = true;
  watcher.join();
  EXPECT_EQ(read, pages.size());
  // Leaves room for the two workers alone. With a baseline of 3 the peak may be 5, and threads
  // Tesseract started by itself would exceed it.
  EXPECT_LE(most.load(), baseline + kThreads);
}

#ifdef PAGELIN_CLI
using test_cli::CliRun;

CliRun run_cli(const std::string& args) { return test_cli::run_cli("ocr-lines " + args); }

TEST(Tesseract, OcrLinesFromAShellAnswersEachFileInOrder) {
  testing::TempDir dir;
  std::ofstream(dir / "hello.png", std::ios::binary) << render_page(300, 80, {{"HELLO THERE", 10, 20, 30}}).png;
  std::ofstream(dir / "bye.png", std::ios::binary) << render_page(300, 80, {{"GOOD BYE", 10, 20, 30}}).png;
  std::ofstream(dir / "notes.txt") << "not an image";
  std::string d = dir.path().string();

  // The language is given in capitals to show that its case does not matter.
  CliRun ok = run_cli("--threads 2 --lang EN " + d + "/hello.png " + d + "/bye.png");
  EXPECT_EQ(ok.status, 0);
  ASSERT_EQ(ok.lines.size(), 2u);
  // Compared only up to the first number, because the exact box depends on the model.
  EXPECT_TRUE(ok.lines[0].starts_with(R"(OK [{"text":"HELLO THERE","x":)")) << ok.lines[0];
  EXPECT_TRUE(ok.lines[1].starts_with(R"(OK [{"text":"GOOD BYE","x":)")) << ok.lines[1];
  EXPECT_NE(ok.lines[0].find(R"("confidence":)"), std::string::npos);

  // Two files fail before a good one. Each still gets its own line in argument order, and the exit
  // status reports the failure at the end.
  CliRun mixed = run_cli(d + "/notes.txt " + d + "/missing.png " + d + "/bye.png");
  EXPECT_NE(mixed.status, 0);
  ASSERT_EQ(mixed.lines.size(), 3u);
  EXPECT_EQ(mixed.lines[0], "ERR decode: The data is not an image of a known format.");
  EXPECT_EQ(mixed.lines[1], "ERR Could not read the file " + d + "/missing.png.");
  EXPECT_TRUE(mixed.lines[2].starts_with("OK ")) << mixed.lines[2];

  // The status is in the form wait returns, so the exit code is taken out of it first. Zero
  // threads and a call without files both end with code 2.
  EXPECT_EQ(WEXITSTATUS(run_cli("--threads 0 " + d + "/bye.png").status), 2);
  EXPECT_EQ(WEXITSTATUS(run_cli("--lang ja").status), 2);
}
#endif

}  // namespace
}  // namespace pln
