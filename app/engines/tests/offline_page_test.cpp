// A page's texts through the offline page path, with runners that echo, change case or glue letters to
// words: which texts are sent and how, glossary terms guarded and restored, names learnt, and joined
// translations spread back over their bubbles.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "engines/offline_mt/offline_page.hpp"
#include "engines/offline_mt/offline_worker.hpp"
#include "engines/tests/scripted_models.hpp"
#include "ocr/text_classes.hpp"

namespace pln {
namespace {

using Texts = std::vector<std::string>;
using Glossary = std::vector<GlossaryTerm>;

// A runner at the page path's edge: records what is sent and answers each text by `rule`; the names
// its pages learnt.
struct Runner {
  std::function<std::string(const std::string&)> rule = [](const std::string& text) { return text; };
  // One entry for each call of the function from `translate()`, so it shows both the texts sent
  // and how they were batched; empty means the model was never asked.
  std::vector<Texts> sent;
  // Lives as long as the Runner, so a name learnt from one `page()` call affects the next call on
  // the same Runner.
  LearnedNames names;
  // The returned function holds `this`: the Runner must stay alive and in place while it is used.
  // The batch is recorded before `rule` runs, and the two languages are ignored.
  TranslateTexts translate() {
    return [this](std::span<const std::string> texts, std::string_view, std::string_view) -> Result<Texts> {
      sent.emplace_back(texts.begin(), texts.end());
      Texts out;
      for (const auto& text : texts) out.push_back(rule(text));
      return out;
    };
  }
};

// The target is always French. Source "en" is the default because joining fragments and learning
// names are tested on English pages; the tests pass "de" to keep both out of the way.
Result<Texts> page(Runner& runner, const Texts& texts, const char* source = "en", const Glossary& glossary = {}) {
  return translate_texts_offline(texts, source, "fr", glossary, runner.translate(), runner.names);
}

std::string replaced(std::string text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so replacing "Zorvek" by "Zorveks" ends instead
  // of finding its own result again. `from` must not be empty, since an empty string is found at
  // every position.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

TEST(OfflinePage, TextsWithoutLettersAreNeverSent) {
  Runner runner;
  // An echoing runner would give the same output had the texts been sent, so the check on `sent`
  // below is what proves they were not.
  EXPECT_EQ(page(runner, {".", "?!", "123", ""}), (Texts{".", "?!", "123", ""}));
  EXPECT_EQ(page(runner, {}), Texts{});
  EXPECT_TRUE(runner.sent.empty());
}

// In English "i went to the" and "store" would be joined, as the grouping cases show. From German
// both go as separate texts of a single batch, and the texts without letters return to their old
// positions.
TEST(OfflinePage, OnOtherPagesEachBubbleGoesAlone) {
  Runner runner;
  runner.rule = [](const std::string& text) { return "<" + text + ">"; };
  EXPECT_EQ(page(runner, {"i went to the", "!!", "store", "123"}, "de"),
            (Texts{"<i went to the>", "!!", "<store>", "123"}));
  EXPECT_EQ(runner.sent, (std::vector<Texts>{{"i went to the", "store"}}));
}

TEST(OfflinePage, EnglishFragmentsAreJoinedAndTheTranslationSplitBack) {
  Runner runner;
  // The dots that open the second bubble are dropped before sending, so even an echoed translation
  // comes back as "GO HOME" without them.
  EXPECT_EQ(page(runner, {"I WANTED TO...", "...GO HOME", "?!"}), (Texts{"I WANTED TO...", "GO HOME", "?!"}));
  EXPECT_EQ(runner.sent.back(), Texts{"I WANTED TO... GO HOME"});
  // A Learn lookup: a word and its bubble, joined like any two bubbles.
  runner.rule = [](const std::string&) { return "le chien court vite"; };
  // The four translated words are shared out by the length of the source bubbles: the short "dog"
  // gets one word, "runs fast" the other three.
  EXPECT_EQ(page(runner, {"dog", "runs fast"}), (Texts{"le", "chien court vite"}));
  EXPECT_EQ(runner.sent.back(), Texts{"dog runs fast"});
}

TEST(OfflinePage, FragmentGrouping) {
  const struct {
    Texts texts;
    // Indices into `texts`, with groups ordered by their first member. A group need not be
    // contiguous: in {0, 2}, {1} the skipped bubble forms a group of its own.
    std::vector<std::vector<std::size_t>> groups;
  } cases[] = {
      {{"so we", "went on", "and on", "and then", "slept"}, {{0, 1, 2, 3}, {4}}},  // never more than 4
      {{"I WANT", "BANG!", "to go home"}, {{0, 2}, {1}}},                          // one bubble skipped
      {{"I WANT", "BANG!", "Who cares"}, {{0, 2}, {1}}},
      {{"I WANT", "BANG!", "Because x"}, {{0}, {1}, {2}}},  // a skip needs a continuation's opening
      {{"I WANT", "THE", "cake"}, {{0}, {1, 2}}},           // the skipped bubble leads into it
      {{"Wait.", "and then"}, {{0}, {1}}},
      {{"I went to the", "Store!"}, {{0, 1}}},
      {{"x,", "y,", "z,", "w,", "v"}, {{0, 1, 2, 3}, {4}}},
  };
  for (const auto& c : cases) {
    const std::vector<std::string_view> views(c.texts.begin(), c.texts.end());
    EXPECT_EQ(group_fragments(views), c.groups) << c.texts.front();
  }
}

// Outer spaces go, and later bubbles also lose their leading dots, ellipses and ideographic spaces
// before one space joins them. A bubble of dots alone leaves nothing but that space, hence "ok...
// ".
TEST(OfflinePage, JoinedTexts) {
  const struct {
    Texts texts;
    const char* joined;
  } cases[] = {
      {{"I WANTED TO...", "...GO HOME"}, "I WANTED TO... GO HOME"},
      {{" Wait\u2026 ", "\u3000 \u2026 .and go"}, "Wait\u2026 and go"},
      {{"I went", "And then"}, "I went and then"},  // a connector opens in lower case
      {{"I saw", "A dog"}, "I saw A dog"},          // "a" is too short to count
      {{"x", "\u00c9VEN"}, "x \u00c9VEN"},
      {{"ok...", "..."}, "ok... "},
      {{"TO", "BY\u0130"}, "TO BY\u0130"},
  };
  for (const auto& c : cases) {
    const std::vector<std::string_view> views(c.texts.begin(), c.texts.end());
    EXPECT_EQ(prepare_offline_group(views, {}, false, {}).first, c.joined) << c.joined;
  }
}

TEST(OfflinePage, SplitOverBubbles) {
  const struct {
    const char* translation;
    std::vector<std::size_t> lengths;
    Texts pieces;
  } cases[] = {
      {"I WANTED TO... GO HOME", {14, 10}, {"I WANTED TO...", "GO HOME"}},
      {"one two three four", {1, 1, 1, 1}, {"one", "two", "three", "four"}},
      {"one", {5, 5, 5}, {"one", "", ""}},  // too few words
      {"", {3, 3}, {"", ""}},
      {"a b c d e f", {0, 0}, {"a", "b c d e f"}},            // no source length: the first cut is the nearest to 0
      {"Well, I think so", {8, 8}, {"Well,", "I think so"}},  // the comma wins the cut
      {"  spaced \u3000 out\n", {1, 1}, {"spaced", "out"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_translation(c.translation, c.lengths), c.pieces) << c.translation;
}

// Longer terms are matched first, so "Aki Hayakawa" takes the first placeholder although "Aki"
// stands first in the glossary. A placeholder that already occurs in the text is passed over: with
// "Zorvek" in the source, the term gets "Quelix". Terms match whole words in any case, so "aki"
// leaves "Akira" alone.
TEST(OfflinePage, GlossaryTermsAreGuarded) {
  const struct {
    Texts texts;
    Glossary glossary;
    const char* prepared;
    // Pairs of placeholder and the text that replaces it after translation, in the order the
    // placeholders were handed out.
    GroupMapping mapping;
  } cases[] = {
      {{"Aki Hayakawa met Aki."},
       {{"Aki", "A1"}, {"Aki Hayakawa", "AH"}},
       "Zorvek met Quelix.",
       {{"Zorvek", "AH"}, {"Quelix", "A1"}}},
      {{"Aki"}, {{"Bob", "B"}, {"Aki", "A"}}, "Zorvek", {{"Zorvek", "A"}}},  // an absent term uses no name
      {{"Zorvek and aki"}, {{"AKI", "A"}}, "Zorvek and Quelix", {{"Quelix", "A"}}},
      {{"Aki"}, {{" Aki ", " \t"}}, "Zorvek", {{"Zorvek", "Aki"}}},  // a blank translation restores the term
      {{"Akira aki"}, {{"", "x"}, {"  ", "y"}, {"aki aki aki aki", "z"}}, "Akira aki", {}},
      {{"Akira"}, {{"aki", "x"}}, "Akira", {}},
      {{"\u0130 Aki"}, {{"Aki", "x"}}, "\u0130 Aki", {}},  // lower-casing changes the length: left alone
      {{"\u039f\u0394\u039f\u03a3 \u039c\u0391\u039a\u03a1\u0399\u0391"},
       {{"\u039f\u0394\u039f\u03a3", "road"}},
       "Zorvek \u039c\u0391\u039a\u03a1\u0399\u0391",
       {{"Zorvek", "road"}}},                                  // the final sigma lower-cases alike in term and text
      {{"\u0130x\u1e9e"}, {{"x", "y"}}, "\u0130x\u1e9e", {}},  // a match would end inside ẞ
  };
  for (const auto& c : cases) {
    const std::vector<std::string_view> views(c.texts.begin(), c.texts.end());
    const auto [prepared, mapping] = prepare_offline_group(views, c.glossary, false, {});
    EXPECT_EQ(prepared, c.prepared);
    EXPECT_EQ(mapping, c.mapping) << c.prepared;
  }
}

TEST(OfflinePage, TheTwentyFifthTermStaysUnguarded) {
  std::string text;
  Glossary glossary;
  // Makes the terms "wora" to "wory". They are equally long, so they keep their glossary order:
  // "worx" takes the 24th and last placeholder, and "wory" is sent as it stands.
  for (char a = 'a'; a < 'a' + 25; ++a) {
    const std::string word = std::string("wor") + a;
    text += word + " ";
    glossary.push_back({word, "T" + word});
  }
  const std::string_view views[] = {text};
  const auto [prepared, mapping] = prepare_offline_group(views, glossary, false, {});
  EXPECT_EQ(mapping.size(), 24u);
  EXPECT_EQ(mapping.back(), (std::pair<std::string, std::string>{"Zandrel", "Tworx"}));
  EXPECT_TRUE(prepared.ends_with(" Zandrel wory")) << prepared;
}

TEST(OfflinePage, PlaceholdersAreRestoredInAnyCaseButNotGluedToLetters) {
  const Glossary glossary{{"Aki", "\u30a2\u30ad"}, {"Denji", "\u30c7\u30f3\u30b8"}};
  const struct {
    // Stands for what a model may do to a placeholder: keep it, change its case, or attach a
    // letter or digit to it.
    std::function<std::string(const std::string&)> rule;
    const char* want;
  } runners[] = {
      {[](const std::string& t) { return t; }, "\u30c7\u30f3\u30b8 und \u30a2\u30ad"},
      {[](const std::string& t) { return unicode_lower(t); }, "\u30c7\u30f3\u30b8 und \u30a2\u30ad"},
      {[](const std::string& t) { return replaced(replaced(t, "Zorvek", "ZORVEK"), "Quelix", "qUELIX"); },
       "\u30c7\u30f3\u30b8 und \u30a2\u30ad"},
      {[](const std::string& t) { return replaced(t, "Zorvek", "Zorveks"); }, "Zorveks und \u30a2\u30ad"},
      {[](const std::string& t) { return replaced(t, "Quelix", "3Quelix"); }, "\u30c7\u30f3\u30b8 und 3Quelix"},
  };
  for (const auto& r : runners) {
    Runner runner;
    runner.rule = r.rule;
    const auto out = page(runner, {"Denji und Aki"}, "de", glossary);
    ASSERT_TRUE(out);
    // "Denji" is longer than "Aki", so it gets the first placeholder despite coming second in the
    // glossary. What is sent does not depend on the rule.
    EXPECT_EQ(runner.sent.back(), Texts{"Zorvek und Quelix"});
    // A placeholder glued to a letter or digit stays as the model wrote it, while the other one in
    // the same text is still restored.
    EXPECT_EQ(out->front(), r.want);
  }
}

TEST(OfflinePage, AMiscountedAnswerAndTheWorkersErrorsComeBack) {
  Runner runner;
  // Answers one text with none. Without a matching count the answers could not be assigned to
  // their bubbles, so the whole call fails.
  TranslateTexts short_one = [](std::span<const std::string>, std::string_view, std::string_view) -> Result<Texts> {
    return Texts{};
  };
  EXPECT_EQ(translate_texts_offline(Texts{"a"}, "de", "fr", {}, short_one, runner.names),
            fail("translation count mismatch"));
  testing::ScriptedStore store;
  OfflineWorker worker(store.setup());
  TranslateTexts through = [&](std::span<const std::string> t, std::string_view s, std::string_view g) {
    return offline_translate(t, s, g, worker);
  };
  // The error replaces the whole page, including the "!" that needed no translation.
  EXPECT_EQ(translate_texts_offline(Texts{"Hallo", "!"}, "de", "fr", {}, through, runner.names), fail(kNotInstalled));
  store.install("de-en");
  store.install("en-fr");
  // The same worker now succeeds, so its earlier failure was not kept. With no direct
  // German-French model installed, the text passes through English, as the nested answer shows.
  EXPECT_EQ(translate_texts_offline(Texts{"Hallo", "!"}, "de", "fr", {}, through, runner.names),
            (Texts{"en-fr(de-en(Hallo))", "!"}));
}

// A word the model kept capitalised in mid-sentence, from the source in any case, is a name: later
// English texts send it capitalised, exactly where it is written in lower case.
TEST(OfflinePage, NamesAreLearntFromEnglishTranslations) {
  Runner runner;
  runner.rule = [](const std::string& text) {  // capitalises the three names as whole words
    std::string out;
    for (std::string_view word : split_words(text)) {
      std::string w(word);
      for (const char* name : {"tony", "mika", "kenji"})
        if (w == name || w == name + std::string(".")) w[0] = char(w[0] - 'a' + 'A');
      out += (out.empty() ? "" : " ") + w;
    }
    return out;
  };
  // Tony and Mika come back capitalised inside a sentence and are learnt. Kenji is capitalised
  // too, but opens its sentence, where a capital proves nothing.
  ASSERT_TRUE(page(runner, {"kenji saw tony.", "Zorvek met mika"}));
  ASSERT_TRUE(page(runner, {"er sah kenji"}, "de"));  // not an English page: nothing learnt
  EXPECT_EQ(capitalize_learned_names("kenji tony mika", true, runner.names), "kenji Tony Mika");
  const auto out = page(runner, {"hello tony", "TONY and Tony said tonys"});
  ASSERT_TRUE(out);
  // "TONY" and "Tony" are already capitalised and "tonys" is another word, so the second text is
  // sent unchanged.
  EXPECT_EQ(runner.sent.back(), (Texts{"hello Tony", "TONY and Tony said tonys"}));
  EXPECT_EQ(capitalize_learned_names("tony", false, runner.names), "tony");
}

TEST(OfflinePage, NamesAreNotLearntAtTheStartOfASentence) {
  Runner runner;
  runner.rule = [](const std::string&) {
    return "Rika went. Sato ran! \"Yes.\" Kato: Mori (Zorvek) Ab Nobu Tanaka\u2019s D\u00e9j\u00e0 SAYA";
  };
  ASSERT_TRUE(page(runner, {"rika sato kato mori zorvek ab nobu tanaka deja yes saya"}));
  // Nobu alone is learnt. Rika opens the text, Sato and Kato follow the end of a sentence, Mori
  // follows a colon, "Tanaka’s" carries a suffix, "Déjà" is not the source's "deja", and SAYA is
  // all capitals.
  EXPECT_EQ(capitalize_learned_names("rika sato yes kato mori zorvek ab nobu tanaka deja saya", true, runner.names),
            "rika sato yes kato mori zorvek ab Nobu tanaka deja saya");
}

// 2001 distinct names in one translation: the last is not learnt.
TEST(OfflinePage, NoMoreThanTwoThousandNamesAreLearnt) {
  // The leading "x" keeps the first name away from the start of the sentence, where it would not
  // be learnt.
  std::string text = "x";
  std::vector<std::string> words;
  for (int i = 0; i < 2001; ++i) {
    std::string word = "q";
    // Writes `i` as three base-26 letters, lowest first: 0 gives "qaaa", 27 gives "qbba". Three
    // letters allow 17576 words, so all 2001 differ.
    for (int n = i; word.size() < 4; n /= 26) word += char('a' + n % 26);
    words.push_back(word);
    text += " " + word;
  }
  Runner runner;
  runner.rule = [&](const std::string&) {
    std::string out = "x";
    for (const auto& w : words) out += " Q" + w.substr(1);
    return out;
  };
  ASSERT_TRUE(page(runner, {text}));
  EXPECT_EQ(capitalize_learned_names(words[1999], true, runner.names), "Q" + words[1999].substr(1));
  EXPECT_EQ(capitalize_learned_names(words[2000], true, runner.names), words[2000]);
}

TEST(OfflinePage, ThreadsCallingAtOnceGetTheirOwnAnswers) {
  testing::ScriptedStore store;
  store.install("de-en");
  OfflineWorker worker(store.setup());
  TranslateTexts through = [&](std::span<const std::string> t, std::string_view s, std::string_view g) {
    return offline_translate(t, s, g, worker);
  };
  LearnedNames names;
  // Sized before the threads start, so each thread writes to its own element and the vector never
  // reallocates.
  std::vector<Result<Texts>> answers(8);
  {
    // The jthreads join when this block closes, so every answer is complete before the checks read
    // it.
    std::vector<std::jthread> threads;
    // `k` is copied into each thread because the loop goes on changing it; the rest is shared by
    // reference.
    for (std::size_t k = 0; k < answers.size(); ++k)
      threads.emplace_back([&, k] {
        // The number makes each thread's texts unique, so an answer delivered to the wrong caller
        // would show. The "?" checks that unsent texts keep their place here too.
        const Texts texts{"eins " + std::to_string(k), "?", "zwei " + std::to_string(k)};
        answers[k] = translate_texts_offline(texts, "de", "en", {}, through, names);
      });
  }
  for (std::size_t k = 0; k < answers.size(); ++k) {
    const std::string n = std::to_string(k);
    EXPECT_EQ(answers[k], (Texts{"de-en(eins " + n + ")", "?", "de-en(zwei " + n + ")"}));
  }
  // A single entry: the eight concurrent calls shared one load of the model.
  EXPECT_EQ(store.runner().loaded(), Texts{"de-en"});
}

}  // namespace
}  // namespace pln
