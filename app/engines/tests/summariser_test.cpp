/*
 * Follows chapter notes from a model's raw reply to the stored series context: first parsing and
 * merging alone, then whole runs of the summariser against a fake LLM server. In the `Learning`
 * tests, page memory is written with `remember`, replies are queued where their content matters,
 * and the run is judged by its return value, the reloaded context and the server's log. Memory and
 * replies must be in place before the run starts, as the run reads both. The last test starts the
 * summariser indirectly, by translating pages.
 */
#include <future>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engines/llm/page_prompt.hpp"
#include "engines/llm/summariser.hpp"
#include "engines/tests/fake_llm.hpp"
#include "platform/testing/scoped_env.hpp"

namespace pln {
namespace {

TEST(ChapterNotes, ParsingTheSections) {
  // The reply mixes what models really send: chatter before the first heading, headings in several
  // styles, three kinds of bullet, and missing or surplus fields.
  auto n = parse_chapter_notes(
      "Sure!\n**Summary:**\nSenku wakes.\r\nHe builds a lab.\n"
      "CHARACTERS\n- Senku | Male | genius\n* Kohaku | Female\n• Chrome | robot | x | extra\n- Ruri\n -  | male | "
      "x\nnone\n"
      "terms:\n- Kingdom | Reino | place\n- Senku | Senku\n- lonely\n");
  EXPECT_EQ(n.summary, "Senku wakes. He builds a lab.");
  // "robot" is no known gender and becomes empty, Chrome's fourth field is dropped, and the entry
  // without a name and the line "none" give no character. Ruri needs nothing but a name.
  EXPECT_EQ(n.characters,
            (std::vector<Character>{
                {"Senku", "male", "genius"}, {"Kohaku", "female", ""}, {"Chrome", "", "x"}, {"Ruri", "", ""}}));
  // Unlike a character, a term needs its second field, so "lonely" is dropped.
  EXPECT_EQ(n.terms, (std::vector<Suggestion>{{"Kingdom", "Reino", "place"}, {"Senku", "Senku", ""}}));

  // A repeated heading starts the summary over: "One. Two." gives way to "Fresh.", and a bullet
  // under it stays plain text.
  auto inline_summary = parse_chapter_notes("SUMMARY: One.\nTwo.\nSUMMARY: Fresh.\n- more");
  EXPECT_EQ(inline_summary.summary, "Fresh. - more");
  EXPECT_EQ(parse_chapter_notes("before any heading\n- a | b").terms.size(), 0u);
}

TEST(ChapterNotes, MergingIntoTheContext) {
  SeriesContext c;
  c.summary = "old";
  // Kohaku's empty gender and blank note both count as missing and are filled in; Senku's are set,
  // so "SENKU" with other values changes nothing.
  c.characters = {{"Senku", "male", "genius"}, {"Kohaku", "", " "}};
  c.suggestions = {{"Tower", "Tour", ""}};
  c.resolved = {"science"};
  c.learned = {4};
  ChapterNotes n;
  n.summary = "  ";
  n.characters = {{"SENKU", "female", "other"}, {"kohaku", "female", "fighter"}, {"Chrome", "male", "x"}};
  // Two of the seven terms survive. Ignoring case, "tower" is already suggested, "Science"
  // resolved, "Bob" in the glossary and the second "Kingdom" a repeat; "Senku", translated as
  // itself, isn't suggested either.
  n.terms = {{"Senku", "Senku", ""}, {"chrome", "Kurom", ""}, {"KINGDOM", "Reino", ""}, {"tower", "x", ""},
             {"Science", "x", ""},   {"Bob", "Bobby", ""},    {"Kingdom", "y", ""}};
  const std::vector<GlossaryTerm> glossary = {{"BOB", "Bob"}};
  merge_chapter_notes(c, n, 2, glossary);
  // Merging the same chapter again with empty notes must change nothing, so 2 is listed once in
  // `learned`.
  merge_chapter_notes(c, {}, 2, glossary);
  EXPECT_EQ(c.summary, "old");
  EXPECT_EQ(c.characters, (std::vector<Character>{
                              {"Senku", "male", "genius"}, {"Kohaku", "female", "fighter"}, {"Chrome", "male", "x"}}));
  EXPECT_EQ(c.suggestions,
            (std::vector<Suggestion>{{"Tower", "Tour", ""}, {"chrome", "Kurom", ""}, {"KINGDOM", "Reino", ""}}));
  EXPECT_EQ(c.learned, (std::vector<std::uint64_t>{4, 2}));

  SeriesContext full;
  // A list of 40 suggestions takes no more, yet the summary is still replaced.
  for (int i = 0; i < 40; ++i) full.suggestions.push_back({"t" + std::to_string(i), "", ""});
  merge_chapter_notes(full, ChapterNotes{"New.", {}, {{"fresh", "x", ""}}}, 0, {});
  EXPECT_EQ(full.suggestions.size(), 40u);
  EXPECT_EQ(full.summary, "New.");
}

struct Learning : ::testing::Test {
  testing::FakeLlm fake;
  testing::TempDir tmp;
  // `tmp` must be declared before `store`, whose initialiser uses its path.
  ContextStore store{tmp / "context"};
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running without a server.
    if (!fake.up()) GTEST_SKIP() << "python3 could not start the fake server";
  }
  Engine engine() const { return {fake.url(), "m"}; }
  // Replaces the whole context with one that holds only these pages. A failed assertion here
  // returns from the helper alone; the test goes on.
  void remember(std::vector<PageMemory> pages) {
    SeriesContext c;
    c.memory = std::move(pages);
    ASSERT_TRUE(write_context_file(store, "/lib/S", c));
  }
  std::vector<std::string> chapter_prompts() {
    std::vector<std::string> out;
    for (const auto& r : fake.log()) {
      auto user = Json::parse(r["body"].get<std::string>())["messages"][1]["content"].get<std::string>();
      // Cuts the prompt down to its last chapter block. Adding 1 drops the first of the two
      // newlines, so each result starts with "\nChapter". Without a match, npos + 1 wraps to 0 and
      // the whole message is returned.
      out.push_back(user.substr(user.rfind("\n\nChapter ") + 1));
    }
    return out;
  }
};

TEST_F(Learning, EveryPendingChapterOnDemand) {
  // Having nothing to learn is a success with 0, also for a default-made store.
  EXPECT_EQ(learn_chapters(engine(), "/lib/S", std::nullopt, {}, store), 0u);
  EXPECT_EQ(learn_chapters(engine(), "/lib/S", std::nullopt, {}, ContextStore{}), 0u);
  // The pages are out of order on purpose: the prompts must come by chapter, then by page (a1, a2,
  // a3). Chapters 0 and 2 are shown as 1 and 3, and the double space in "b  1" shrinks to one.
  remember({{2, 1, {{"b  1", "B1"}}}, {0, 3, {{"a3", "A3"}}}, {0, 1, {{"a1", "A1"}, {"a2", "A2"}}}});
  fake.queue_chat("SUMMARY:\nChapter one.\nCHARACTERS:\n- Senku | male | genius");
  fake.queue_chat("SUMMARY: Both chapters.");
  EXPECT_EQ(learn_chapters(engine(), "/lib/S", std::nullopt, {}, store), 2u);
  EXPECT_EQ(chapter_prompts(),
            (std::vector<std::string>{
                "\nChapter 1 (original \u2192 translation):\na1 \u2192 A1\na2 \u2192 A2\na3 \u2192 A3\n",
                "\nChapter 3 (original \u2192 translation):\nb 1 \u2192 B1\n"}));
  // The second request already carries the first reply's summary and character, so chapters have
  // to be learnt one after another, each building on the last.
  auto second = Json::parse(fake.log()[1]["body"].get<std::string>())["messages"][1]["content"].get<std::string>();
  EXPECT_TRUE(second.starts_with("Series: S\n\nStory so far:\nChapter one.\n\nCharacters:\n- Senku (male): genius\n"))
      << second;
  auto c = load_series_context(store, "/lib/S");
  EXPECT_EQ(c.summary, "Both chapters.");
  EXPECT_EQ(c.learned, (std::vector<std::uint64_t>{0, 2}));
  EXPECT_EQ(learn_chapters(engine(), "/lib/S", std::nullopt, {}, store), 0u);
}

TEST_F(Learning, AFailureKeepsWhatWasLearnt) {
  remember({{0, 0, {{"a", "A"}}}, {1, 0, {{"b", "B"}}}, {2, 0, {{"c", "C"}}}});
  fake.queue_chat("SUMMARY: one");
  // The first chapter is saved before the second one fails, so a later run has only chapters 1 and
  // 2 left.
  fake.queue({{"kind", "chat"}, {"status", 500}, {"body", Json{{"error", "model crashed"}}}});
  EXPECT_EQ(learn_chapters(engine(), "/lib/S", std::nullopt, {}, store),
            fail("llmError: 500 Internal Server Error model crashed"));
  auto c = load_series_context(store, "/lib/S");
  EXPECT_EQ(c.learned, std::vector<std::uint64_t>{0});
  EXPECT_EQ(chapters_to_learn(c, std::nullopt), (std::vector<std::uint64_t>{1, 2}));
}

TEST_F(Learning, TheBackgroundReadsOnlyChaptersWithEightLines) {
  std::vector<std::array<std::string, 2>> five(5, {"x", "y"}), twelve(12, {"x", "y"});
  remember({{3, 0, five}, {4, 0, twelve}, {5, 0, twelve}});
  // Chapter 3 has too few lines, and chapter 5, the one passed in, is left out despite its twelve.
  // The runs above pass no chapter and learn even from a single line.
  EXPECT_EQ(learn_chapters(engine(), "/lib/S", 5, {}, store), 1u);
  EXPECT_EQ(load_series_context(store, "/lib/S").learned, std::vector<std::uint64_t>{4});
}

TEST_F(Learning, ABurstOfPagesStartsOneSummariser) {
  // Nine lines are enough for the background, so chapter 0 is pending while the pages of chapter 1
  // arrive.
  std::vector<std::array<std::string, 2>> lines(9, {"x", "y"});
  remember({{0, 0, lines}});
  PageStores stores{store, HistoryStore(), {}};
  std::vector<std::future<Result<std::vector<std::string>>>> pages;
  for (std::uint64_t i = 0; i < 20; ++i)
    pages.push_back(std::async(std::launch::async, [&, i] {
      return llm_translate_page(engine(), {"/lib/S", 1, i, {"Hello"}, "English", "French", {}}, stores);
    }));
  for (auto& p : pages) EXPECT_TRUE(p.get());
  // The summariser ends on its own thread; wait (hang guard 60 s) until chapter 0 is learnt.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // After the time limit the loop just ends, and the expectation below reports the failure.
  while (load_series_context(store, "/lib/S").learned.empty() && std::chrono::steady_clock::now() < until)
    std::this_thread::yield();
  EXPECT_EQ(load_series_context(store, "/lib/S").learned, std::vector<std::uint64_t>{0});
  // Twenty pages at once must share a single summary request.
  EXPECT_EQ(fake.chats_starting("You keep the translation notes"), 1u);
  EXPECT_EQ(fake.chats_starting("You translate manga"), 20u);
}

}  // namespace
}  // namespace pln
