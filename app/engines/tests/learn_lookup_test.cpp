/*
 * Checks the lookup of a word in its sentence, first the reading of a model's reply and then the
 * whole call by both ways, an offline translator and a language model. The offline translator is a
 * stub that records each batch it gets, and the model is a fake server with queued answers.
 * Comparing the recorded batches and the last request shows what was sent as well as what came
 * back.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engines/llm/learn_lookup.hpp"
#include "engines/tests/fake_llm.hpp"

namespace pln {
namespace {

TEST(LearnLookup, ReadingTheFullAnswer) {
  struct Case {
    const char* reply;
    Lookup want;
  };
  // The object is found amid prose and a code fence, and its own "engine" is ignored. A reply
  // without a fitting object, such as one with a null lemma or a repeated key, lands trimmed and
  // whole in the fifth field, with the translation left empty.
  const Case cases[] = {
      {"Here:\n```json\n{\"translation\":\"hi\",\"examples\":[{\"text\":\"a\",\"translation\":\"b\"},[\"c\"]],"
       "\"engine\":\"x\"}\n```",
       {"hi", "", "", "", "", "", {{"a", "b"}, {"c", ""}}, "", ""}},
      {"{}", {}},
      {"{\"translation\":\"hi\",\"lemma\":null}",
       {"", "", "", "", "{\"translation\":\"hi\",\"lemma\":null}", "", {}, "", ""}},
      {"{\"translation\":1}", {"", "", "", "", "{\"translation\":1}", "", {}, "", ""}},
      {"{\"a\":1,\"a\":2}", {"", "", "", "", "{\"a\":1,\"a\":2}", "", {}, "", ""}},
      {" } no object { ", {"", "", "", "", "} no object {", "", {}, "", ""}},
      {"plain words", {"", "", "", "", "plain words", "", {}, "", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_full_answer(c.reply), c.want) << c.reply;
}

struct Lookups : ::testing::Test {
  testing::FakeLlm fake;
  std::vector<std::vector<std::string>> offline_calls;
  // The texts are copied because a span doesn't own them and the test looks at them after the
  // call.
  OfflineTranslate offline = [this](std::span<const std::string> texts, const std::string&, const std::string&) {
    offline_calls.emplace_back(texts.begin(), texts.end());
    std::vector<std::string> out;
    for (const auto& t : texts) out.push_back("T(" + t + ")");
    return Result<std::vector<std::string>>(out);
  };
  LookupRequest request(std::string text, std::string sentence) {
    LookupRequest r;
    r.text = std::move(text);
    r.sentence = std::move(sentence);
    r.source = "ja";
    r.target = "en";
    r.source_name = "Japanese";
    r.target_name = "English";
    return r;
  }
  // Needs at least one logged request. The logged body is itself JSON text, hence the second
  // parse, and message 1 is the user's, after the system text.
  std::string last_user() {
    auto log = fake.log();
    return Json::parse(log.back()["body"].get<std::string>())["messages"][1]["content"].get<std::string>();
  }
};

TEST_F(Lookups, OfflineAndRefusals) {
  auto blank = request(" \n ", "x");
  blank.offline = true;
  // A blank text is refused before the translator runs, as the batches compared at the end show.
  EXPECT_EQ(learn_lookup(blank, offline), fail("nothing to look up"));
  EXPECT_EQ(learn_lookup(request("word", ""), offline), fail("unavailable"));

  auto same = request(" word ", " ");
  same.offline = true;
  same.llm = Engine{"http://127.0.0.1:1", ""};  // no model: ignored
  auto one = learn_lookup(same, offline);
  ASSERT_TRUE(one);
  // The text is trimmed, and with a blank sentence its translation serves for both fields, so the
  // batch holds one text.
  EXPECT_EQ(one->translation, "T(word)");
  EXPECT_EQ(one->sentence_translation, "T(word)");
  EXPECT_EQ(one->engine, "offline");
  auto longer = request("word", "a word here");
  longer.offline = true;
  auto two = learn_lookup(longer, offline);
  // A sentence that differs from the word goes along in the same batch.
  EXPECT_EQ(two->sentence_translation, "T(a word here)");
  EXPECT_EQ(offline_calls, (std::vector<std::vector<std::string>>{{"word"}, {"word", "a word here"}}));
}

TEST_F(Lookups, ThroughTheModel) {
  if (!fake.up()) GTEST_SKIP() << "python3 could not start the fake server";
  auto brief = request("word", "a word");
  brief.llm = Engine{fake.url(), "m"};
  brief.brief = true;
  // Surrounding spaces and quotes are stripped even when unbalanced, here two in front and one
  // behind.
  fake.queue_chat(" \"\"Hello.\"\n");
  auto b = learn_lookup(brief, offline);
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(b->translation, "Hello.");
  // In brief mode only the word is sent, and the one answer fills both fields.
  EXPECT_EQ(b->sentence_translation, "Hello.");
  EXPECT_EQ(b->engine, "llm");
  EXPECT_EQ(last_user(), "word");

  auto full = request("word", "");
  full.llm = Engine{fake.url(), "m"};
  fake.queue_chat("{\"translation\":\"mot\",\"notes\":\"n\"}");
  auto f = learn_lookup(full, offline);
  ASSERT_TRUE(f) << f.error();
  EXPECT_EQ(f->translation, "mot");
  EXPECT_EQ(f->sentence_translation, "mot");
  EXPECT_EQ(f->engine, "llm");
  // Without a sentence the word itself stands in as the bubble.
  EXPECT_TRUE(last_user().starts_with(
      "Bubble: \"word\"\nExpression: \"word\"\n\nReply with this JSON object:\n{\"translation\""));

  auto closed = [] {
    testing::FakeLlm gone;
    return gone.url();
  }();
  brief.llm = Engine{closed, "m"};
  EXPECT_EQ(learn_lookup(brief, offline), fail("llmOffline"));
  full.llm = Engine{closed, "m"};
  EXPECT_EQ(learn_lookup(full, offline), fail("llmOffline"));
  // A model that can't be reached is reported as an error and never replaced by the offline
  // translator.
  EXPECT_TRUE(offline_calls.empty());
}

}  // namespace
}  // namespace pln
