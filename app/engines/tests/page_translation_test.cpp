/*
 * Checks how the JSON arguments of a page translation become a request plus an engine choice, and
 * how that choice then picks an engine. The first test feeds literals through `read` and looks at
 * defaults, overrides and the wording of refusals. The second gives `page_translator` lambdas in
 * place of real engines; they log what they receive into one shared list, which is compared at the
 * end.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engines/page_translation.hpp"

namespace pln {
namespace {

// The literal must be well-formed, since parsing throws before the argument reader is reached.
// `object` is a named local so that it lives until the reader has finished with it.
Result<TranslatePageArgs> read(const char* json) {
  const Json object = Json::parse(json);
  return read_translate_page_args(Args("translate_page", object));
}

TEST(PageTranslationArgs, DefaultsAndRefusals) {
  // Everything optional is left out, so the expectations below are the defaults; the unknown key
  // `extra` must not cause a refusal.
  auto a = read(R"({"path":"/s","chapterIndex":1,"pageIndex":2,"rtl":true,"target":"es","extra":1})");
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(a->request.source, "en");
  EXPECT_TRUE(a->request.glossary.empty());
  EXPECT_FALSE(a->request.force);
  EXPECT_FALSE(a->choice.llm);
  EXPECT_TRUE(a->choice.offline);
  EXPECT_EQ(a->choice.source_name, "English");
  EXPECT_EQ(a->choice.target_name, "es");  // the code itself

  // An explicit null counts as absent: `source` still reads as "en". `llm` is a pair of address
  // and model, in that order.
  a = read(R"({"path":"/s","chapterIndex":0,"pageIndex":0,"rtl":false,"source":null,"target":"de","glossary":null,
              "llm":["http://127.0.0.1:9","m"],"offline":null,"sourceName":"Japanese","targetName":"German","force":true})");
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(a->request.source, "en");
  EXPECT_EQ(a->choice.llm->model, "m");
  EXPECT_EQ(a->choice.source_name, "Japanese");
  EXPECT_TRUE(a->request.force);

  // `error_part` is only a fragment, looked for anywhere in the message. The rows with -1 and 1.5
  // show that an index must be whole and not negative.
  struct Case {
    const char* json;
    const char* error_part;
  } cases[] = {
      {R"({"path":"/s","chapterIndex":-1,"pageIndex":0,"rtl":true,"target":"es"})", "`chapterIndex`"},
      {R"({"path":"/s","chapterIndex":1.5,"pageIndex":0,"rtl":true,"target":"es"})", "`chapterIndex`"},
      {R"({"path":"/s","chapterIndex":0,"pageIndex":0,"rtl":"yes","target":"es"})", "`rtl`"},
      {R"({"path":"/s","chapterIndex":0,"pageIndex":0,"rtl":true})", "`target`"},
      // The first refusal in table order wins: `target` comes before `glossary`.
      {R"({"path":"/s","chapterIndex":0,"pageIndex":0,"rtl":true,"glossary":[[]]})", "`target`"},
      {R"({"path":"/s","chapterIndex":0,"pageIndex":0,"rtl":true,"target":"es","glossary":[{"to":"x"}]})",
       "missing field `from`"},
      {R"({"path":"/s","chapterIndex":0,"pageIndex":0,"rtl":true,"target":"es","llm":"http://x"})", "struct Engine"},
  };
  for (const auto& c : cases) {
    auto refused = read(c.json);
    // Stops at a row that was accepted, because the lines below read an error that a success
    // doesn't hold.
    ASSERT_FALSE(refused) << c.json;
    EXPECT_NE(refused.error().find(c.error_part), std::string::npos) << refused.error();
    EXPECT_TRUE(refused.error().starts_with("invalid args `")) << refused.error();
  }
}

TEST(PageTranslationEngine, ChoiceOrder) {
  std::vector<std::string> called;
  PageEngines engines;
  // The LLM is given language names and the page's position, while the offline engine below gets
  // the bare codes: "Japanese>Spanish" against "ja>es" in the log.
  engines.llm = [&](const Engine& e, const PageToTranslate& p) -> Result<std::vector<std::string>> {
    called.push_back("llm " + e.model + " " + p.source_name + ">" + p.target_name + " " + std::to_string(p.chapter) +
                     "/" + std::to_string(p.page) + " " + std::to_string(p.glossary.size()));
    return p.texts;
  };
  engines.offline = [&](std::span<const std::string> texts, std::string_view source, std::string_view target,
                        std::span<const GlossaryTerm> glossary) -> Result<std::vector<std::string>> {
    called.push_back("offline " + std::string(source) + ">" + std::string(target) + " " +
                     std::to_string(glossary.size()));
    return std::vector<std::string>(texts.begin(), texts.end());
  };
  PageRequest r;
  r.chapter = 3, r.page = 4, r.source = "ja", r.target = "es", r.glossary = {{"a", "b"}};
  const std::vector<std::string> texts{"x"};

  // An empty choice names no LLM and leaves offline translation on.
  auto offline = page_translator(r, {}, engines);
  EXPECT_EQ(offline.name, "offline");
  EXPECT_EQ(offline.label, "offline");
  ASSERT_TRUE(offline.translate(texts));

  // With both engines on offer the LLM wins.
  EngineChoice both{Engine{"http://127.0.0.1:1234", "gemma"}, true, "Japanese", "Spanish"};
  auto llm = page_translator(r, both, engines);
  EXPECT_EQ(llm.name, "llm");
  EXPECT_EQ(llm.label, "gemma@http://127.0.0.1:1234");
  ASSERT_TRUE(llm.translate(texts));

  // With neither on offer `translate` is empty, so a caller must test it before calling it.
  auto apple = page_translator(r, {std::nullopt, false, "English", "es"}, engines);
  EXPECT_EQ(apple.name, "apple");
  EXPECT_EQ(apple.label, "");
  EXPECT_FALSE(apple.translate);

  // One entry for each `translate` call: picking a translator runs no engine by itself.
  EXPECT_EQ(called, (std::vector<std::string>{"offline ja>es 1", "llm gemma Japanese>Spanish 3/4 1"}));
}

}  // namespace
}  // namespace pln
