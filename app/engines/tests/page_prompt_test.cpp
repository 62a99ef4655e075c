/*
 * Checks how a manga page becomes a prompt for a language model and how the numbered reply is put
 * back into its bubbles. The first tests call the text functions directly, with a series context
 * built in memory. The later ones run the whole path against a fake server: lines with letters are
 * numbered and sent, the reply is parsed, and the pairs of original and translation are written to
 * the context file in a temporary folder. That file is the state shared between calls, so the
 * order of pages translated within a test matters.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engines/llm/page_prompt.hpp"
#include "engines/tests/fake_llm.hpp"
#include "platform/testing/scoped_env.hpp"

namespace fs = std::filesystem;

namespace pln {
namespace {

using Slots = std::vector<std::optional<std::string>>;

// A slot without a value means the line was never answered, while an empty string means its number
// came with no text. The two must stay distinct.
TEST(PagePrompt, NumberedAnswers) {
  struct Case {
    const char* answer;
    std::size_t lines;
    Slots want;
  };
  // Text before the first number is ignored, and a line without a number continues the one before
  // it, joined by a space. A number outside 1 to the line count closes the current answer, so
  // "lost" after 3 goes nowhere. When a number repeats, the later one wins, even if empty. The
  // long number does not fit in 64 bits and must not wrap round to a valid line.
  const Case cases[] = {
      {"1. Hola\n2. Mundo\n", 2, {"Hola", "Mundo"}},
      {"Here you go:\n1) Hola\r\n2: Mundo", 2, {"Hola", "Mundo"}},
      {"1. Hola\namigo\n2. Mundo", 2, {"Hola amigo", "Mundo"}},
      {"- **1. Hola", 2, {std::nullopt, std::nullopt}},
      {"1. a\n- *2. b", 2, {"a *2. b", std::nullopt}},
      {"**1. *Hola*", 1, {"*Hola*"}},
      {"1. a\n3. c\nlost\n2. b", 2, {"a", "b"}},
      {"1. a\n1. b", 1, {"b"}},
      {"1. a\n1.", 1, {""}},
      {"1 Hola\n1x. no", 1, {std::nullopt}},
      {"0. zero\n1180591620717411303424. big\nafter", 1, {std::nullopt}},
      {"123", 1, {std::nullopt}},
      {"", 1, {std::nullopt}},
      {"1.\nmore", 1, {"more"}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_numbered_answer(c.answer, c.lines), c.want) << c.answer;
}

TEST(PagePrompt, SeriesNamesAndWhiteSpace) {
  // Only the last part of the path counts, with either kind of slash. A known book extension is
  // removed in any letter case, others such as .tar stay, and .pdf alone is kept because removing
  // it would leave no name.
  const std::pair<const char*, const char*> names[] = {
      {"/lib/Dr. Stone", "Dr. Stone"},
      {"/lib/One Piece.cbz", "One Piece"},
      {"/lib/x.CBR", "x"},
      {"/lib/a.tar", "a.tar"},
      {"C:\\lib\\Vol.7z", "Vol"},
      {"Just a title", "Just a title"},
      {"", ""},
      {"/lib/.pdf", ".pdf"},
  };
  for (auto [series, name] : names) EXPECT_EQ(series_name(series), name) << series;
  EXPECT_EQ(collapse_whitespace(" a \t\n b\u3000c  "), "a b c");
  EXPECT_EQ(collapse_whitespace(" \n "), "");
}

TEST(PagePrompt, ChaptersToLearn) {
  SeriesContext c;
  // Chapter 0 is remembered with two pages but may be listed only once.
  for (auto n : {0, 0, 2, 5}) c.memory.push_back({std::uint64_t(n), 0, {}});
  c.learned = {2};
  // Chapter 2 is already learned and 5 is the chapter being read, which leaves 0. Without a
  // current chapter, as in the next check, 5 is included too.
  EXPECT_EQ(chapters_to_learn(c, 5), std::vector<std::uint64_t>{0});
  EXPECT_EQ(chapters_to_learn(c, std::nullopt), (std::vector<std::uint64_t>{0, 5}));
  c.learned = {0, 2};
  EXPECT_TRUE(chapters_to_learn(c, 5).empty());
}

TEST(PagePrompt, GoldenMessages) {
  SeriesContext c;
  c.summary = "  Senku wakes up.\n";
  c.characters = {{" Senku ", "male", " genius "}, {"Kohaku", "", ""}};
  c.notes = " Keep honorifics. ";
  // The pages are out of order on purpose. For chapter 3, page 0 the prompt takes 2/7, 2/8 and 2/9
  // in reading order and leaves out the page itself, the later 3/4 and the old 1/0.
  c.memory = {{3, 4, {{"later", "x"}}}, {2, 8, {{"b  b", "B"}}},          {2, 7, {{"a", "A"}}},
              {1, 0, {{"old", "O"}}},   {2, 9, {{"c", "C"}, {"d", "D"}}}, {3, 0, {{"self", "S"}}}};
  PageToTranslate page{"/lib/Dr. Stone",
                       3,
                       0,
                       {"...", "Hello  Kingdom", "?!", "World"},
                       "English",
                       "Spanish",
                       {{" kingdom ", " Reino "}, {"absent", "x"}, {"WORLD", ""}}};
  std::vector<Correction> corrections = {{"Hi\nthere", "Hola  allí", "Buenas", 5}};
  auto p = page_prompt(page, c, corrections);
  EXPECT_EQ(p.user,
            "Series: Dr. Stone\n"
            "\nStory so far:\nSenku wakes up.\n"
            "\nCharacters:\n- Senku (male): genius\n- Kohaku\n"
            "\nGlossary (always translate these exactly like this):\n- kingdom \u2192 Reino\n- WORLD \u2192 WORLD\n"
            "\nThe reader's instructions for this series:\nKeep honorifics.\n"
            "\nPrevious pages (original \u2192 translation):\na \u2192 A\nb b \u2192 B\nc \u2192 C\nd \u2192 D\n"
            "\nThe reader corrected these translations; follow their choices (names, tone, words):\n"
            "Hi there \u2192 not \"Hola allí\" but \"Buenas\"\n"
            "\nTranslate this page:\n1. Hello Kingdom\n2. World\n");
  // The allowance grows with the original texts before their spaces are collapsed: "Hello
  // Kingdom" has 14 characters with both spaces and "World" has 5, so the limit is 200 + 3 × 19 =
  // 257.
  EXPECT_EQ(p.max_tokens, 200u + 3 * (14 + 5));
  EXPECT_TRUE(p.system.starts_with("You translate manga from English into Spanish. You get"));
  EXPECT_TRUE(p.system.ends_with("only there to help you understand; don't translate them."));
  EXPECT_EQ(std::ranges::count(p.system, '\n'), 8);
}

// The stores are built from the temporary folder and from each other, so these members must stay
// in this order. A skip in SetUp also skips the test's body.
struct PageTranslation : ::testing::Test {
  testing::FakeLlm fake;
  testing::TempDir tmp;
  ContextStore contexts{tmp / "context"};
  HistoryStore history{tmp / "history"};
  PageStores stores{contexts, history, {}};
  void SetUp() override {
    if (!fake.up()) GTEST_SKIP() << "python3 could not start the fake server";
  }
  Engine engine() const { return {fake.url(), "m"}; }
  PageToTranslate page(std::uint64_t chapter, std::uint64_t n, std::vector<std::string> texts) {
    return {"/lib/S", chapter, n, std::move(texts), "English", "Spanish", {}};
  }
};

TEST_F(PageTranslation, AnswersAreReadIntoTheBubblesAndRemembered) {
  // With no letters on the page there is nothing to ask: the texts come back as they are, and
  // neither a request nor a context file is made.
  auto plain = llm_translate_page(engine(), page(0, 0, {"...", "?!", "42"}), stores);
  EXPECT_EQ(plain, (std::vector<std::string>{"...", "?!", "42"}));
  EXPECT_TRUE(fake.log().empty());
  EXPECT_FALSE(fs::exists(*context_file_path(contexts, "/lib/S")));

  fake.queue_chat("1. Hola\n2. Mundo");
  auto out = llm_translate_page(engine(), page(0, 1, {"...", "Hello", "?!", "World"}), stores);
  EXPECT_EQ(out, (std::vector<std::string>{"...", "Hola", "?!", "Mundo"}));
  auto memory = load_series_context(contexts, "/lib/S").memory;
  ASSERT_EQ(memory.size(), 1u);
  EXPECT_EQ(memory[0], (PageMemory{0, 1, {{"Hello", "Hola"}, {"World", "Mundo"}}}));

  // The last reply has a number for the line but no text, and a 5 that is out of range, so it
  // holds nothing usable. A failed page must not be added to the memory.
  for (auto bad : {"", "Sure! Here it is.", "1.\n5. x"}) {
    fake.queue_chat(bad);
    EXPECT_EQ(llm_translate_page(engine(), page(0, 2, {"Hello"}), stores), fail("llmBadAnswer")) << bad;
  }
  EXPECT_EQ(load_series_context(contexts, "/lib/S").memory.size(), 1u);
}

TEST_F(PageTranslation, MemoryKeepsTheNewest60) {
  SeriesContext c;
  // Fills the memory to its limit with pages 0 to 59, so the next page saved must push out page 0.
  for (std::uint64_t i = 0; i < 60; ++i) c.memory.push_back({0, i, {{"a", "b"}}});
  c.learned = {0};
  ASSERT_TRUE(write_context_file(contexts, "/lib/S", c));
  ASSERT_TRUE(llm_translate_page(engine(), page(0, 100, {"Hi"}), stores));
  auto memory = load_series_context(contexts, "/lib/S").memory;
  ASSERT_EQ(memory.size(), 60u);
  EXPECT_EQ(memory.front().page, 1u);
  EXPECT_EQ(memory.back().page, 100u);
  // Page 5 is already remembered. Its old entry is replaced and moves to the end, so the count
  // stays at 60. Newest means saved last, not the highest page number.
  ASSERT_TRUE(llm_translate_page(engine(), page(0, 5, {"Hi"}), stores));
  memory = load_series_context(contexts, "/lib/S").memory;
  EXPECT_EQ(memory.size(), 60u);
  EXPECT_EQ(memory.back().page, 5u);
  EXPECT_EQ(std::ranges::count(memory, 5u, &PageMemory::page), 1);
}

}  // namespace
}  // namespace pln
