// The offline worker with a scripted runner: which models stay loaded, what a request answers when a
// pair is missing, broken or outside the store, and how the thread's own failures reach the callers.
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <stdexcept>
#include <thread>

#include "archive/testing/fixtures.hpp"
#include "core/testing/log_capture.hpp"
#include "engines/offline_mt/offline_worker.hpp"
#include "engines/tests/scripted_models.hpp"

namespace pln {
namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;
using testing::ScriptedStore;

// Sends one request through the given worker. With the scripted runner's own rule, the default
// text x comes back wrapped in the name of each pair it passed, as in ja-en(x), so an answer shows
// its route.
Result<Texts> ask(OfflineWorker& worker, const char* source, const char* target, Texts texts = {"x"}) {
  return offline_translate(texts, source, target, worker);
}

// The store is empty, so a request that got as far as looking for a model would fail. Codes that
// differ only in region, such as ja and ja-JP, give the texts back untouched, with the spaces of "
// b " kept, and an empty list needs no model even for a pair that is not installed.
TEST(OfflineWorker, NothingToTranslateNeverStartsTheThread) {
  ScriptedStore store;
  OfflineWorker worker(store.setup());
  EXPECT_EQ(ask(worker, "ja", "ja-JP", {"a", " b "}), (Texts{"a", " b "}));
  EXPECT_EQ(ask(worker, "pt-BR", "pt"), (Texts{"x"}));
  EXPECT_EQ(ask(worker, "ja", "en", {}), Texts{});
  EXPECT_FALSE(worker.started());
}

// The program's loggers show warnings only unless PAGELIN_LOG asks for more; the worker's lines are info.
struct InfoLevel {
  // The level is read through this pointer by the next member, so the order of the two must stay.
  // The constructor body changes the level only after the old one has been noted, and the
  // destructor puts it back so that later tests are not affected.
  std::shared_ptr<spdlog::logger> log = logger("app_lib::offline_mt");
  spdlog::level::level_enum was = log->level();
  InfoLevel() { log->set_level(spdlog::level::info); }
  ~InfoLevel() { log->set_level(was); }
};

TEST(OfflineWorker, TranslatesAlongTheRouteThroughEnglish) {
  ScriptedStore store;
  store.install("ja-en");
  store.install("en-fr");
  LogCapture log("app_lib::offline_mt");
  InfoLevel info;
  OfflineWorker worker(store.setup());
  // The nested names prove the order of the models: ja-en ran first and its output went into
  // en-fr.
  EXPECT_EQ(ask(worker, "ja", "fr", {"a", "b"}), (Texts{"en-fr(ja-en(a))", "en-fr(ja-en(b))"}));
  // Region and letter case fall away, so this is the pair ja-en again. It is still loaded, which
  // is why the list of loads below holds two entries and not three.
  EXPECT_EQ(ask(worker, "ja-JP", "EN"), (Texts{"ja-en(x)"}));
  EXPECT_EQ(store.runner().loaded(), (Texts{"ja-en", "en-fr"}));
  const std::vector<std::string> lines = log.lines();
  // Four lines are expected from two requests: the two loads, the summary of the first request
  // with both hops, and the summary of the second, which has no load line because it was a hit.
  const char* patterns[] = {R"(info offline-mt: loaded ja-en in \d+ ms)", R"(info offline-mt: loaded en-fr in \d+ ms)",
                            R"(info offline-mt: 2 texts through \[\("ja", "en"\), \("en", "fr"\)\] in \d+ ms)",
                            R"(info offline-mt: 1 texts through \[\("ja", "en"\)\] in \d+ ms)"};
  // This stops the test on a difference in length, because the loop below indexes both lists with
  // the same counter.
  ASSERT_EQ(lines.size(), std::size(patterns));
  for (std::size_t i = 0; i < lines.size(); ++i)
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(patterns[i] + std::string("\\n?")))) << lines[i];
}

// Five pairs used in turn: the fifth evicts the first, a hit makes its pair the newest, and a pair that
// turns out not to be installed has still evicted the oldest.
TEST(OfflineWorker, KeepsTheFourModelsUsedLast) {
  // The runner's list of loads is the only view of what is kept. A request for a kept pair adds
  // nothing to it, while one for an evicted pair adds its name again.
  ScriptedStore store;
  for (const char* pair : {"ja-en", "de-en", "fr-en", "es-en", "it-en"}) store.install(pair);
  OfflineWorker worker(store.setup());
  const struct {
    const char* source;
    const char* load;  // the pair loaded by this request, or "" for a hit
  } steps[] = {
      {"ja", "ja-en"}, {"de", "de-en"}, {"fr", "fr-en"}, {"es", "es-en"}, {"it", "it-en"},  // ja-en goes
      {"de", ""},                        // de-en is now the newest: fr, es, it, de
      {"ja", "ja-en"},                   // fr-en goes
      {"de", ""},      {"fr", "fr-en"},  // es-en goes, not de-en
      {"es", "es-en"},                   // it-en goes: ja, de, fr, es
  };
  Texts want;
  // The whole list is compared after each step, so a wrong eviction shows at the request that
  // reveals it and not only at the end.
  for (const auto& step : steps) {
    ASSERT_TRUE(ask(worker, step.source, "en")) << step.source;
    if (*step.load) want.push_back(step.load);
    EXPECT_EQ(store.runner().loaded(), want) << "after " << step.source;
  }
  // Before this request the kept pairs are ja, de, fr and es, from oldest to newest. Room is made
  // before the folder of ko is found missing, so ja-en is lost although nothing takes its place.
  EXPECT_EQ(ask(worker, "ko", "en"), fail(kNotInstalled));  // ja-en goes all the same
  // These three must all be hits, which proves that the failed request evicted one model and no
  // more.
  for (const char* source : {"de", "fr", "es"}) ASSERT_TRUE(ask(worker, source, "en"));
  EXPECT_EQ(store.runner().loaded(), want);
  // Only three models are kept now, so ja-en is loaded anew.
  ASSERT_TRUE(ask(worker, "ja", "en"));
  want.push_back("ja-en");
  EXPECT_EQ(store.runner().loaded(), want);
}

// The route from ja to fr needs ja-en and then en-fr, which is not installed. The request fails as
// a whole, but the model loaded for its first hop stays: the next request uses it without a second
// load.
TEST(OfflineWorker, AMissingSecondPairLeavesTheFirstLoaded) {
  ScriptedStore store;
  store.install("ja-en");
  OfflineWorker worker(store.setup());
  EXPECT_EQ(ask(worker, "ja", "fr"), fail(kNotInstalled));
  EXPECT_EQ(ask(worker, "ja", "en"), (Texts{"ja-en(x)"}));
  EXPECT_EQ(store.runner().loaded(), (Texts{"ja-en"}));
}

// A plain vocab file serves both sides and wins over a srcvocab and trgvocab pair, as in ac-en.
// Without it both of those are needed, so ad-en with only one of them counts as not installed. A
// shortlist is optional.
TEST(OfflineWorker, ModelFilesAreChosenByNamePrefix) {
  ScriptedStore store;
  const struct {
    const char* pair;
    Texts files;
    const char *model, *source_vocab, *target_vocab, *lex;  // "" when the pair is not installed
  } cases[] = {
      {"aa-en", {"model.x", "vocab.x"}, "model.x", "vocab.x", "vocab.x", ""},
      {"ab-en", {"model.x", "srcvocab.x", "trgvocab.x"}, "model.x", "srcvocab.x", "trgvocab.x", ""},
      {"ac-en", {"model.x", "vocab.s", "srcvocab.x", "trgvocab.x", "lex.l"}, "model.x", "vocab.s", "vocab.s", "lex.l"},
      {"ad-en", {"model.x", "srcvocab.x"}, "", "", "", ""},
      {"ae-en", {"vocab.x", "lex.x"}, "", "", "", ""},
      {"af-en", {"model", "vocab.x"}, "", "", "", ""},  // no dot, no kind
  };
  // One worker serves all the cases. Their pairs differ, so each installed one is loaded afresh
  // and none is answered by a model kept from an earlier case.
  OfflineWorker worker(store.setup());
  for (const auto& c : cases) {
    store.install(c.pair, c.files);
    // The source code is the part before the hyphen, as in aa from aa-en. The temporary string
    // lives until the call has returned, so the pointer into it stays valid.
    const auto answer = ask(worker, std::string(c.pair).substr(0, 2).c_str(), "en");
    if (!*c.model) {
      EXPECT_EQ(answer, fail(kNotInstalled)) << c.pair;
      continue;
    }
    ASSERT_TRUE(answer) << c.pair << ": " << answer.error();
    // The last recorded load belongs to this case, because the request has just succeeded with a
    // pair not used before.
    const PairFiles got = store.runner().files.back();
    const fs::path folder = store.root() / c.pair;
    EXPECT_EQ(got.model, folder / c.model) << c.pair;
    EXPECT_EQ(got.source_vocab, folder / c.source_vocab) << c.pair;
    EXPECT_EQ(got.target_vocab, folder / c.target_vocab) << c.pair;
    EXPECT_EQ(got.lex, *c.lex ? std::optional(folder / c.lex) : std::nullopt) << c.pair;
  }
}

TEST(OfflineWorker, EveryOutputIsTrimmedBeforeItGoesOn) {
  ScriptedStore store;
  store.install("ja-en");
  store.install("en-fr");
  // Each output is wrapped in ASCII white space, an ideographic space and a no-break space, so
  // trimming only ASCII would leave some behind.
  store.runner().rule = [](const std::string& pair, std::string_view text) {
    return " \n\u3000" + pair + "[" + std::string(text) + "]\t\u00a0";
  };
  OfflineWorker worker(store.setup());
  // The input itself is not trimmed: the first model sees the spaces around a and they survive
  // inside its brackets. Only what stands around the output ja-en[  a ] is removed before en-fr
  // gets it.
  EXPECT_EQ(ask(worker, "ja", "fr", {"  a "}), (Texts{"en-fr[ja-en[  a ]]"}));
  // Each pass adds one space on either side. With two models, " b " becomes "  b  ", is trimmed to
  // b, becomes " b " and is trimmed to b again.
  const OfflineModel spaced = [](std::span<const std::string> texts) {
    std::vector<std::string> out;
    for (const auto& text : texts) out.push_back(" " + text + " ");
    return out;
  };
  const OfflineModel models[] = {spaced, spaced};
  const Texts texts = {" b ", "c"};
  EXPECT_EQ(translate_chain(models, texts), (Texts{"b", "c"}));
  // With no model there is no output to trim, so " b " keeps its spaces.
  EXPECT_EQ(translate_chain({}, texts), texts);
}

TEST(OfflineWorker, UnloadWithAndWithoutAPair) {
  ScriptedStore store;
  store.install("ja-en");
  store.install("de-en");
  OfflineWorker worker(store.setup());
  for (const char* source : {"ja", "de"}) ASSERT_TRUE(ask(worker, source, "en"));
  // Only ja-en is dropped here. In the next round it is loaded again while de-en is a hit, which
  // gives three loads in all.
  unload_offline_models(ModelPair{"ja", "en"}, worker);
  for (const char* source : {"ja", "de"}) ASSERT_TRUE(ask(worker, source, "en"));
  EXPECT_EQ(store.runner().loaded(), (Texts{"ja-en", "de-en", "ja-en"}));
  // Without a pair everything is dropped, so both models are loaded again and the list grows to
  // five.
  unload_offline_models(std::nullopt, worker);
  for (const char* source : {"ja", "de"}) ASSERT_TRUE(ask(worker, source, "en"));
  EXPECT_EQ(store.runner().loaded(), (Texts{"ja-en", "de-en", "ja-en", "ja-en", "de-en"}));
}

TEST(OfflineWorker, FailuresAnswerTheirRequestAndTheWorkerServesOn) {
  ScriptedStore store;
  store.install("ja-en");
  store.install("de-en");
  store.runner().failing["ja-en"] = "The model file is damaged.";
  // The exception is thrown in the middle of a request whose other texts would translate. Its
  // message becomes the answer to the whole request, with no partial result.
  store.runner().rule = [](const std::string&, std::string_view text) -> std::string {
    if (text == "boom") throw std::runtime_error("The runner ran out of memory.");
    return std::string(text);
  };
  OfflineWorker worker(store.setup());
  EXPECT_EQ(ask(worker, "ja", "en"), fail("The model file is damaged."));
  EXPECT_EQ(ask(worker, "ja", "en"), fail("The model file is damaged."));  // nothing was kept: loaded again
  EXPECT_EQ(ask(worker, "de", "en", {"a", "boom", "b"}), fail("The runner ran out of memory."));
  EXPECT_EQ(ask(worker, "de", "en", {"a"}), (Texts{"a"}));
  // A failed load is recorded but not kept, hence ja-en twice. A failed translation leaves its
  // model loaded, hence de-en once for two requests.
  EXPECT_EQ(store.runner().loaded(), (Texts{"ja-en", "ja-en", "de-en"}));

  WorkerSetup unset = store.setup();
  // A store without a known root is reported differently from a missing pair, even though de-en is
  // installed in the folder.
  unset.root = [] { return std::optional<fs::path>(); };
  OfflineWorker early(std::move(unset));
  EXPECT_EQ(ask(early, "de", "en"), fail(kOfflineNotReady));
}

TEST(OfflineWorker, AThreadThatEndsLeavesEveryCallerStopped) {
  ScriptedStore store;
  store.install("ja-en");
  WorkerSetup setup = store.setup();
  // An int is not derived from std::exception, so it leaves the worker's body and ends its thread.
  setup.load = [](const PairFiles&) -> Result<OfflineModel> { throw 42; };  // no runner failure: fatal
  // The wrapper catches the int, because an exception that leaves a thread's function ends the
  // whole program through std::terminate.
  setup.spawn = [](std::string, std::function<void()> body) {
    return std::optional(std::jthread([body = std::move(body)] {
      try {
        body();
      } catch (int) {
      }
    }));
  };
  OfflineWorker worker(std::move(setup));
  // The first caller is already waiting when the thread ends, and the second comes afterwards.
  // Both must get an answer and neither may wait forever.
  EXPECT_EQ(ask(worker, "ja", "en"), fail(kStopped));
  EXPECT_EQ(ask(worker, "ja", "en"), fail(kStopped));
  unload_offline_models(std::nullopt, worker);  // answers at once
}

TEST(OfflineWorker, AThreadThatCannotStartIsTriedAgain) {
  ScriptedStore store;
  store.install("ja-en");
  WorkerSetup setup = store.setup();
  // The counter is shared through a pointer because std::function needs a copyable callable and an
  // atomic cannot be copied.
  auto refusals = std::make_shared<std::atomic<int>>(1);
  setup.spawn = [refusals](std::string name, std::function<void()> body) {
    // fetch_sub returns the value before the subtraction: 1 on the first call, which refuses, and
    // 0 on the second, which starts a real thread.
    if (refusals->fetch_sub(1) > 0) return std::optional<std::jthread>();
    return spawn_joinable(std::move(name), std::move(body));
  };
  OfflineWorker worker(std::move(setup));
  EXPECT_EQ(ask(worker, "ja", "en"), fail(kCannotStart));
  // A refused start must not count as started, or the next request would wait for a thread that
  // does not exist.
  EXPECT_FALSE(worker.started());
  EXPECT_EQ(ask(worker, "ja", "en"), (Texts{"ja-en(x)"}));
  EXPECT_TRUE(worker.started());
}

// Codes become folder names: none may name a folder outside the store, however the folders lie.
TEST(OfflineWorker, NothingOutsideTheStoreIsOpened) {
  ScriptedStore store;
  // Plants a complete model, so a refusal below cannot come from missing files.
  auto plant = [](const fs::path& folder) {
    fs::create_directories(folder);
    for (const char* name : {"VERSION", "model.x", "vocab.x"}) fixtures::write_file(folder / name, "x");
  };
  // A path is resolved one folder at a time, so zh-.. has to exist before the .. after it can
  // climb out. The folder de below serves de/../en in the same way.
  fs::create_directories(store.root() / "zh-..");
  plant(store.root() / "x-en");     // where "zh-../../x" → en would lead
  plant(store.outside() / "y-en");  // and "zh-../../../y" → en
  fs::create_directories(store.root() / "de");
  plant(store.root() / "en-en");  // and "de/../en" → fr, first
  plant(store.outside() / "ko-en");
  // Here the code is harmless and the folder lies in the store by name, but the link leads to a
  // complete model outside it.
  fs::create_directory_symlink(store.outside() / "ko-en", store.root() / "ko-en");
  OfflineWorker worker(store.setup());
  // At 300 characters the name is longer than common file systems allow, so even looking it up
  // fails. That must be answered as not installed and not thrown.
  const std::string long_code(300, 'a');
  const struct {
    std::string source, target;
  } cases[] = {{"", "en"},         {"..", "en"},      {"zh-../../x", "en"}, {"zh-../../../y", "en"},
               {"de/../en", "fr"}, {long_code, "en"}, {"en", long_code},    {"ko", "en"}};
  for (const auto& c : cases) {
    EXPECT_EQ(offline_translate(Texts{"x"}, c.source, c.target, worker), fail(kNotInstalled)) << c.source;
    // The check used without a worker must agree. It is asked about the first hop, which for
    // de/../en to fr is the planted en-en.
    EXPECT_FALSE(is_pair_installed(store.root(), plan_model_route(c.source, c.target).front())) << c.source;
  }
  // The right error is not enough: no model may have been loaded on the way to it.
  EXPECT_EQ(store.runner().loaded(), Texts{});
}

TEST(OfflineWorker, ManyTextsComeBackInOrder) {
  ScriptedStore store;
  store.install("ja-en");
  store.runner().rule = [](const std::string&, std::string_view text) { return std::string(text) + "!"; };
  OfflineWorker worker(store.setup());
  Texts texts, want;
  for (int i = 0; i < 5000; ++i) {
    // Every seventh text, starting with 0, ends in bytes that are not valid UTF-8. They must pass
    // through unchanged, so neither the trimming nor the hand-over between threads may repair or
    // cut them.
    texts.push_back(std::to_string(i) + (i % 7 ? "" : "\xff\xc3"));
    want.push_back(texts.back() + "!");
  }
  EXPECT_EQ(ask(worker, "ja", "en", texts), want);
}

}  // namespace
}  // namespace pln
