/*
 * Runs split_sentences over a table of texts and compares the whole list of pieces in order, so a
 * missing, extra or untrimmed piece fails the case; "3.5" stays whole because no white space
 * follows its full stop.
 */
#include "engines/offline_mt/runner/sentences.hpp"

#include <gtest/gtest.h>

#include <string>

namespace pln::marian {
namespace {

TEST(MarianSentences, TextIsCutAfterSentenceEndsBeforeWhiteSpaceAndAtLineBreaks) {
  struct Case {
    std::string text;
    std::vector<std::string_view> sentences;
  };
  const Case cases[] = {
      {"One. Two! Three? Four… Five", {"One.", "Two!", "Three?", "Four…", "Five"}},
      {"今日は。 明日！ 本当？ ok", {"今日は。", "明日！", "本当？", "ok"}},
      {"No cut.here or 3.5 or ...", {"No cut.here or 3.5 or ..."}},
      {"Wait...  what?!\tYes", {"Wait...", "what?!", "Yes"}},
      {"line one\nline two\r\n\r\nthree\u2028four", {"line one", "line two", "three", "four"}},
      {"  \n . \n", {"."}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_sentences(c.text), c.sentences) << c.text;
}

}  // namespace
}  // namespace pln::marian
