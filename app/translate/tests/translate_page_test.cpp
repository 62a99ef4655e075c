/*
 * Drives translate_page from a page image on disk to finished bubbles, with a scripted recognizer
 * and a counting translator in place of real engines. The counters show which layer answered: a
 * cache hit leaves both unchanged, and a history hit leaves the translator's unchanged. The
 * Pipeline fixture sets up the app state, one chapter with one page, and a history store in a
 * temporary folder. The last two tests leave the pipeline and check the cache key, the glossary
 * hash and the accepted forms of a glossary term.
 */
#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "archive/archive_cache.hpp"
#include "archive/testing/fixtures.hpp"
#include "core/events.hpp"
#include "image/testing/images.hpp"
#include "ocr/testing/grey_canvas.hpp"
#include "pages/page_edit_epoch.hpp"
#include "platform/testing/scoped_env.hpp"
#include "translate/glossary_arg.hpp"
#include "translate/page_cache.hpp"
#include "translate/translate_page.hpp"

namespace pln {
namespace {

namespace fs = std::filesystem;
using test_grey::Canvas;
using testing::TempDir;

EngineWord word(std::string text, double x, double y, double w, double h) {
  return EngineWord{std::move(text), x, y, w, h, 0.95f};
}

// Answers the whole page (400 × 300) with the lines it was given and every other bitmap with nothing.
class ScriptedPage final : public OcrEngine, public OcrEngineSource {
 public:
  std::vector<EngineLine> lines;
  // Counts recognitions of the whole page only; other bitmaps return before the increment. It is
  // atomic because tests run requests on several threads.
  std::atomic<int> pages = 0;
  std::optional<std::uint32_t> max_image_dimension() override { return std::nullopt; }
  Result<std::vector<EngineLine>> recognize(const OcrBitmap& b) override {
    if (b.width != 400 || b.height != 300) return std::vector<EngineLine>{};
    ++pages;
    return lines;
  }
  // One object is both source and engine, so the same lines come back for whatever language is
  // asked.
  OcrEngine* engine_for(std::string_view) override { return this; }
};

// Two balloons side by side, each with two lines of lettering.
std::string balloons_png() {
  // The balloons are centred on x = 100 and x = 300. The lettering covers 40 pixels to each side
  // of that, from y = 136 to 164, which is where balloon_lines() puts its word boxes: 60 to 140
  // and 260 to 340.
  Canvas c(400, 300);
  for (long cx : {100L, 300L}) {
    c.ring(double(cx), 150, 85, 60);
    c.letters(cx - 40, 136, cx + 40, 164);
  }
  return test_images::png(test_grey::rgb_of(c.page));
}

// Must stay in step with balloons_png(): the boxes have to lie on the drawn lettering, or the text
// would no longer belong to a balloon in the picture.
std::vector<EngineLine> balloon_lines() {
  return {{word("HELLO", 60, 136, 80, 12)},
          {word("THERE.", 60, 150, 80, 12)},
          {word("GOOD", 260, 136, 80, 12)},
          {word("NIGHT.", 260, 150, 80, 12)}};
}

// A translator that counts its runs and marks each text.
struct Counting {
  std::string mark = "T:";
  std::atomic<int> runs = 0;
  std::optional<std::size_t> answers;  // fewer translations than texts
  // The returned function keeps a pointer to this object, so the Counting must outlive the
  // translator. The name fills both of the translator's name fields.
  PageTranslator translator(std::string name = "offline") {
    return {name, name, [this](const std::vector<std::string>& texts) -> Result<std::vector<std::string>> {
              ++runs;
              std::vector<std::string> out;
              for (const auto& t : texts) out.push_back(mark + t);
              // Cuts the list after all texts were translated; with answers = 1, two bubbles get
              // one translation.
              if (answers) out.resize(*answers);
              return out;
            }};
  }
};

std::vector<std::string> texts_of(const Json& bubbles, const char* key = "text") {
  std::vector<std::string> out;
  for (const auto& b : bubbles) out.push_back(b[key].get<std::string>());
  return out;
}

struct Pipeline : ::testing::Test {
  RecordingEmitter emitter;
  App app{emitter, {}};
  TempDir tmp;
  HistoryStore store{tmp / "translate-history"};
  ScriptedPage ocr;
  fs::path series = tmp / "Series";

  // The page cache, the edit epoch and the archive cache are registered before a test can call
  // translate_page. The single image makes page 0 of the first chapter the only real page.
  Pipeline() {
    manage_page_cache(app);
    app.manage<PageEditEpoch>("PageEditEpoch");
    manage_archive_cache(app);
    ocr.lines = balloon_lines();
    fixtures::write_file(series / "Chapter 1" / "001.png", balloons_png());
  }
  PageRequest request(std::uint64_t page = 0) {
    PageRequest r;
    r.path = series.string();
    r.page = page;
    r.target = "es";
    return r;
  }
  // Uses the fixture's store unless a test passes its own, such as one without a directory to rule
  // out answers from history.
  Result<Json> run(const PageRequest& r, const PageTranslator& t, const HistoryStore* history = nullptr) {
    return translate_page(app, r, t, {&ocr, history ? history : &store});
  }
  // Reads the chapter file itself, bypassing the cache. The key is the chapter's path relative to
  // the series.
  std::vector<SavedPage> saved() {
    return read_chapter_file(*chapter_file_path(store, series.string(), "Chapter 1")).pages;
  }
};

TEST_F(Pipeline, TranslatesTypesetsSavesAndCaches) {
  Counting engine;
  auto answer = run(request(), engine.translator());
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_EQ(answer->size(), 2u);
  // The expected translations are built from the recognized originals, so the test does not fix
  // how the two lines of a balloon are joined.
  const auto originals = texts_of(*answer, "original");
  EXPECT_EQ(texts_of(*answer), (std::vector<std::string>{"T:" + originals[0], "T:" + originals[1]}));
  for (const auto& b : *answer) {
    ASSERT_TRUE(b["shape"].is_object()) << b.dump();
    EXPECT_TRUE(b["shape"]["mask"].get<std::string>().starts_with("data:image/png;base64,"));
    EXPECT_TRUE(b["free"].is_null());
    EXPECT_EQ(b["weight"], 700);
  }
  EXPECT_LT((*answer)[0]["x"].get<double>(), (*answer)[1]["x"].get<double>());

  const auto pages = saved();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].engine, "offline");
  EXPECT_EQ(pages[0].texts, originals);
  EXPECT_EQ(pages[0].out, texts_of(*answer));
  EXPECT_GT(pages[0].at, 1'600'000'000u);

  // The same request again: from the cache, no recognition, no engine.
  const int read = ocr.pages;
  // An equal answer alone could also come from a second full run; the two unchanged counters rule
  // that out.
  EXPECT_EQ(run(request(), engine.translator()).value(), *answer);
  EXPECT_EQ(engine.runs, 1);
  EXPECT_EQ(ocr.pages, read);
}

TEST_F(Pipeline, APageWithoutTextIsEmptyWithEveryEngine) {
  ocr.lines.clear();
  for (const char* name : {"offline", "llm", "apple"}) {
    // "apple" has no translate function and the other two fail if called, so success for all three
    // shows that a page without text never reaches the engine.
    PageTranslator t{name, name, nullptr};
    if (std::string_view(name) != "apple")
      t.translate = [](const std::vector<std::string>&) -> Result<std::vector<std::string>> {
        return fail("not asked");
      };
    auto answer = run(request(), t);
    ASSERT_TRUE(answer) << name << ": " << answer.error();
    EXPECT_EQ(*answer, Json::array()) << name;
    EXPECT_TRUE(cached_page_translation(app, page_key(request(), 0, name))) << name;
  }
  const auto pages = saved();
  // The engine is part of a saved page's identity, so one page asked with three engines leaves
  // three entries.
  ASSERT_EQ(pages.size(), 3u);
  for (const auto& p : pages) EXPECT_TRUE(p.texts.empty() && p.out.empty()) << p.engine;
}

TEST_F(Pipeline, NoEngineForAPageWithText) {
  // With text on the page and no translate function the answer is "unavailable". Nothing may be
  // saved or cached, or a later request would be answered from this failure.
  auto answer = run(request(), PageTranslator{"apple", "", nullptr});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "unavailable");
  const auto file = chapter_file_path(store, series.string(), "Chapter 1");
  EXPECT_FALSE(file && fs::exists(*file));
  EXPECT_FALSE(cached_page_translation(app, page_key(request(), 0, "")));
}

TEST_F(Pipeline, IdenticalRequestsTranslateOnce) {
  std::promise<void> entered, release;
  auto gate = release.get_future().share();
  std::atomic<int> runs = 0;
  PageTranslator held{"offline", "offline", [&](const std::vector<std::string>& texts) {
                        // Only the first run may set the promise, since setting it twice throws. A
                        // wrong second run then shows up in the count instead.
                        if (runs++ == 0) entered.set_value();
                        gate.wait();
                        return Result<std::vector<std::string>>(texts);
                      }};
  auto first = std::async(std::launch::async, [&] { return run(request(), held); });
  // Waits until the first request is inside the engine and so holds the key, before the second one
  // starts.
  entered.get_future().wait();
  auto second = std::async(std::launch::async, [&] { return run(request(), held); });
  release.set_value();
  EXPECT_EQ(first.get().value(), second.get().value());
  EXPECT_EQ(runs, 1);
}

TEST_F(Pipeline, GlossaryEpochAndForce) {
  Counting engine;
  ASSERT_TRUE(run(request(), engine.translator()));

  // A glossary of terms the page lacks: another key, but the saved page's terms are the same.
  auto r = request();
  // The new glossary changes the cache key, so the cache misses. The page's own terms are still
  // empty and match the saved page, so history answers and the count stays at 1.
  r.glossary = {{"Zed", "Zeta"}};
  ASSERT_NE(page_key(r, 0, "offline"), page_key(request(), 0, "offline"));
  ASSERT_TRUE(run(r, engine.translator()));
  EXPECT_EQ(engine.runs, 1);
  // A term that is on the page changes the page's terms.
  r.glossary = {{"hello", "hola"}};
  ASSERT_TRUE(run(r, engine.translator()));
  EXPECT_EQ(engine.runs, 2);

  // A page edit: no earlier entry is hit (with nothing saved to fall back on, the engine runs again).
  const HistoryStore nowhere;
  // The first cache entry is still there, so even without history the engine is not needed.
  ASSERT_TRUE(run(request(), engine.translator(), &nowhere));
  EXPECT_EQ(engine.runs, 2);
  // The epoch is part of the cache key: older entries are not removed, they just stop matching.
  page_edit_epoch(app).set(1234);
  ASSERT_TRUE(run(request(), engine.translator(), &nowhere));
  EXPECT_EQ(engine.runs, 3);

  // Forced: translated again past cache and history, cached and saved in place of the old.
  engine.mark = "F:";
  auto forced = request();
  forced.force = true;
  auto answer = run(forced, engine.translator());
  ASSERT_TRUE(answer);
  EXPECT_EQ(engine.runs, 4);
  EXPECT_TRUE(texts_of(*answer)[0].starts_with("F:"));
  EXPECT_EQ(run(request(), engine.translator()).value(), *answer);
  const auto pages = saved();
  // The plain, glossary and forced results share page, languages and engine, so each save replaced
  // the one before.
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_TRUE(pages[0].out[0].starts_with("F:"));
}

TEST_F(Pipeline, PagePastTheEndAndShortAnswers) {
  Counting engine;
  engine.answers = 1;
  // The chapter has one image, so page 7 is past the end. It is still answered from that image,
  // and it is saved and cached under the requested number 7.
  auto answer = run(request(7), engine.translator());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->size(), 1u);  // the first bubble only
  EXPECT_TRUE((*answer)[0]["shape"].is_object());
  const auto pages = saved();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].page, 7u);
  // The short answer is cached as it is. A history lookup would refuse it, because it has fewer
  // translations than texts.
  EXPECT_TRUE(cached_page_translation(app, page_key(request(7), 0, "offline")));
}

TEST_F(Pipeline, BadInputLeavesTheKeyFree) {
  Counting engine;
  auto far = request();
  far.chapter = 3;
  // Asked twice because a claim left behind by the first error would block the second request.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(run(far, engine.translator()).error(), "chapter not found");

  fixtures::write_file(tmp / "Broken" / "Chapter 1" / "001.png", "not an image at all");
  // The file declares 20,000 by 20,000 pixels. It must end in the same kind of "decode: " error as
  // the text posing as a picture, not in an attempt to translate it.
  fixtures::write_file(tmp / "Huge" / "Chapter 1" / "001.png", test_images::png_header(20'000, 20'000));
  for (const char* name : {"Broken", "Huge"}) {
    auto r = request();
    r.path = (tmp / name).string();
    auto answer = run(r, engine.translator());
    ASSERT_FALSE(answer) << name;
    EXPECT_TRUE(answer.error().starts_with("decode: ")) << answer.error();
  }

  // A throwing engine: the command surface turns it into a rejection; the key is free again.
  PageTranslator throwing{"offline", "offline",
                          [](const std::vector<std::string>&) -> Result<std::vector<std::string>> {
                            throw std::runtime_error("engine died");
                          }};
  EXPECT_THROW((void)run(request(), throwing), std::runtime_error);
  auto failing = PageTranslator{"offline", "offline", [](const auto&) -> Result<std::vector<std::string>> {
                                  return fail("The built-in translator stopped.");
                                }};
  EXPECT_EQ(run(request(), failing).error(), "The built-in translator stopped.");
  EXPECT_FALSE(cached_page_translation(app, page_key(request(), 0, "offline")));
  // Succeeds on the key that has just failed twice. One engine run shows that neither cache nor
  // history kept anything from those attempts.
  EXPECT_TRUE(run(request(), engine.translator()));
  EXPECT_EQ(engine.runs, 1);
}

TEST_F(Pipeline, OddBoxesAndLongGlossaries) {
  // A box that is not a number and one with negative width and height must not break layout or the
  // JSON answer.
  ocr.lines = {{word("NAN", NAN, 10, 20, 12)}, {word("BACKWARDS", 300, 200, -50, -12)}};
  auto r = request();
  for (int i = 0; i < 10'000; ++i) r.glossary.push_back({"term" + std::to_string(i), "t"});
  Counting engine;
  auto answer = run(r, engine.translator());
  ASSERT_TRUE(answer) << answer.error();
  // Says nothing about how many bubbles come back; whichever do must carry all 18 fields.
  for (const auto& b : *answer) EXPECT_EQ(b.size(), 18u);
}

TEST(PageKey, HashAndKey) {
  // Reference values from another SipHash-1-3 (zero keys) over the same bytes.
  EXPECT_EQ(glossary_hash({}), 0xbd60acb658c79e45u);
  const std::vector<GlossaryTerm> one{{"Aki", "Akira"}}, two{{"Aki", ""}, {"Denji", "Denji"}};
  EXPECT_EQ(glossary_hash(one), 0x65c02789d728f045u);
  EXPECT_EQ(glossary_hash(two), 0xb7688eedf74796edu);
  // Order, case and spacing all count.
  const std::vector<GlossaryTerm> swapped{{"Denji", "Denji"}, {"Aki", ""}}, cased{{"aki", "Akira"}};
  EXPECT_NE(glossary_hash(swapped), glossary_hash(two));
  EXPECT_NE(glossary_hash(cased), glossary_hash(one));

  PageRequest r;
  r.path = "/m/S";
  r.chapter = 2;
  r.page = 10;
  r.rtl = true;
  r.source = "ja";
  r.target = "en";
  r.glossary = one;
  // The parts are path, chapter, page, edit epoch, reading direction, languages, glossary hash and
  // engine, joined by bars. The epoch is passed in separately: 0 here, 17 below.
  EXPECT_EQ(page_key(r, 0, "m@http://h:1"), "/m/S|2|10|0|true|ja>en|65c02789d728f045|m@http://h:1");
  r.glossary.clear();
  r.rtl = false;
  // The closing bar stays when the engine part is empty, so the number of parts does not change.
  EXPECT_EQ(page_key(r, 17, ""), "/m/S|2|10|17|false|ja>en|bd60acb658c79e45|");
}

TEST(Glossary, Forms) {
  // A null error means the term must be accepted. from and to are null in the refused cases, so
  // they may be compared only in the accepting branch.
  struct Case {
    const char* json;
    const char* from;
    const char* to;
    const char* error;
  } cases[] = {
      {R"({"from":"Aki","to":"Akira"})", "Aki", "Akira", nullptr},
      {R"({"from":"Aki","note":1})", "Aki", "", nullptr},
      {R"(["Aki"])", "Aki", "", nullptr},
      {R"(["Aki","Akira"])", "Aki", "Akira", nullptr},
      {R"({"to":"Akira"})", nullptr, nullptr, "missing field `from`"},
      {R"({"from":"Aki","to":null})", nullptr, nullptr, "invalid type: null"},
      {R"([])", nullptr, nullptr, "invalid length 0, expected struct GlossaryTerm with 2 elements"},
      {R"(["a","b","c"])", nullptr, nullptr, "invalid length 3, expected struct GlossaryTerm with 2 elements"},
      {R"([1])", nullptr, nullptr, "invalid type"},
      {R"("Aki")", nullptr, nullptr, "invalid type: string"},
  };
  for (const auto& c : cases) {
    // from is required, while to may be left out and is then empty; an explicit null for it is
    // refused. The array form takes one or two strings.
    auto term = read_glossary_term(Json::parse(c.json));
    if (c.error) {
      ASSERT_FALSE(term) << c.json;
      // Looks for a part of the message, so the wording around it may differ.
      EXPECT_NE(term.error().find(c.error), std::string::npos) << c.json << ": " << term.error();
    } else {
      ASSERT_TRUE(term) << c.json << ": " << term.error();
      EXPECT_EQ(term->from, c.from);
      EXPECT_EQ(term->to, c.to);
    }
  }
  // The argument: absent or null is empty; the forms mix; a refusal is the dispatcher's sentence.
  for (const char* json : {R"({})", R"({"glossary":null})"})
    EXPECT_TRUE(glossary_arg(Args("translate_page", Json::parse(json))).value().empty());
  const Json mixed = Json::parse(R"({"glossary":[["a"],{"from":"b","to":"c"}]})");
  EXPECT_EQ(glossary_arg(Args("translate_page", mixed)).value().size(), 2u);
  // One bad entry refuses the whole argument instead of being skipped.
  const Json bad = Json::parse(R"({"glossary":[[]]})");
  EXPECT_TRUE(glossary_arg(Args("translate_page", bad)).error().starts_with("invalid args `glossary`"));
  const Json not_list = Json::parse(R"({"glossary":{"from":"a"}})");
  EXPECT_FALSE(glossary_arg(Args("translate_page", not_list)));
}

}  // namespace
}  // namespace pln
