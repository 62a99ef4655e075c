// The offline path with the Marian runner and small random models made for the test, installed in a
// temporary store: each text comes back as the runner translates it alone, a route through English feeds
// the trimmed first output to the second model, a broken shortlist or model is handled, a model cut short while loaded
// translates on, and threads calling at once get their own answers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "archive/testing/fixtures.hpp"
#include "core/unicode_space.hpp"
#include "engines/offline_mt/offline_page.hpp"
#include "engines/offline_mt/offline_worker.hpp"

namespace pln {
namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;
using fixtures::TempDir;

class RealModels : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    store_ = std::make_unique<TempDir>();
    make("de-en", "--seed 21 --shortlist");
    make("en-fr", "--seed 22 --separate-vocabs");
    std::istringstream lines(fixtures::read_file(*store_ / "de-en" / "lines.txt"));
    for (std::string line; std::getline(lines, line) && lines_.size() < 12;) lines_.push_back(line);
  }
  static void TearDownTestSuite() { store_.reset(); }

  static void make(const std::string& pair, const std::string& options) {
    const fs::path folder = *store_ / pair;
    const std::string command = "/usr/bin/python3 '" PAGELIN_MAKE_MODEL "' '" + folder.string() + "' " + options +
                                " --lines 40 --dim 32 --ffn 64 --heads 4";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    fixtures::write_file(folder / "VERSION", "3.0");
  }

  // The pair's model loaded on its own, translating one text at a time.
  using OneText = std::function<std::string(std::string_view)>;
  static OneText alone(const std::string& pair) {
    auto files = pick_pair_files(*store_ / pair);
    EXPECT_TRUE(files) << pair;
    auto model = load_marian_model(*files);
    EXPECT_TRUE(model) << model.error();
    return one_text(*model);
  }
  static OneText one_text(OfflineModel model) {
    return [model](std::string_view text) { return model(std::vector{std::string(text)}).front(); };
  }

  WorkerSetup setup() const {
    return WorkerSetup{.root = [root = store_->path()] { return std::optional(root); }};
  }

  static inline std::unique_ptr<TempDir> store_;
  static inline Texts lines_;
};

TEST_F(RealModels, EachTextAsTheRunnerTranslatesItAlone) {
  OfflineWorker worker(setup());
  Texts texts = {lines_[0], "123", lines_[1], "?!", lines_[2]};
  const auto out = offline_translate(texts, "de", "en", worker);
  ASSERT_TRUE(out) << out.error();
  const OneText de_en = alone("de-en"), en_fr = alone("en-fr");
  for (std::size_t i : {0, 2, 4}) EXPECT_EQ((*out)[i], trim_unicode_space(de_en(texts[i]))) << texts[i];

  const auto through = offline_translate(texts, "DE-AT", "fr", worker);
  ASSERT_TRUE(through) << through.error();
  for (std::size_t i = 0; i < texts.size(); ++i)
    EXPECT_EQ((*through)[i], trim_unicode_space(en_fr(std::string(trim_unicode_space(de_en(texts[i])))))) << texts[i];
}

TEST_F(RealModels, ABrokenShortlistIsLeftOutAndABrokenModelAnswersItsSentence) {
  fs::copy(*store_ / "de-en", *store_ / "nl-en");
  for (const auto& entry : fs::directory_iterator(*store_ / "nl-en"))
    if (entry.path().filename().string().starts_with("lex.")) fixtures::write_file(entry.path(), "not a shortlist");
  fs::copy(*store_ / "de-en", *store_ / "pl-en");
  for (const auto& entry : fs::directory_iterator(*store_ / "pl-en"))
    if (entry.path().filename().string().starts_with("model.")) fs::resize_file(entry.path(), 1000);

  OfflineWorker worker(setup());
  auto files = pick_pair_files(*store_ / "nl-en");
  files->lex.reset();
  const OneText without_shortlist = one_text(*load_marian_model(*files));
  const auto out = offline_translate(lines_, "nl", "en", worker);
  ASSERT_TRUE(out) << out.error();
  for (std::size_t i = 0; i < lines_.size(); ++i)
    EXPECT_EQ((*out)[i], trim_unicode_space(without_shortlist(lines_[i])));

  const auto broken = offline_translate(lines_, "pl", "en", worker);
  ASSERT_FALSE(broken);
  EXPECT_FALSE(broken.error().empty());
  EXPECT_NE(broken.error(), kNotInstalled);
  EXPECT_EQ(offline_translate(lines_, "nl", "en", worker), out);  // the worker serves on
}

// Only another program can do this (installs rename whole folders into place), but it must not end ours:
// the loaded model is the process's own copy, so it translates on as before.
TEST_F(RealModels, AModelCutShortInPlaceTranslatesOnFromItsOwnCopy) {
  fs::copy(*store_ / "de-en", *store_ / "it-en");
  OfflineWorker worker(setup());
  const auto loaded = offline_translate(lines_, "it", "en", worker);  // loaded and kept
  ASSERT_TRUE(loaded) << loaded.error();
  for (const auto& entry : fs::directory_iterator(*store_ / "it-en"))
    if (entry.path().filename().string().starts_with("model.")) fs::resize_file(entry.path(), 1000);

  EXPECT_EQ(offline_translate(lines_, "it", "en", worker), loaded);
  EXPECT_TRUE(offline_translate(lines_, "de", "en", worker));
}

TEST_F(RealModels, ThreadsCallingAtOnceGetTheirOwnAnswers) {
  OfflineWorker worker(setup());
  const TranslateTexts through = [&](std::span<const std::string> t, std::string_view s, std::string_view g) {
    return offline_translate(t, s, g, worker);
  };
  const OneText de_en = alone("de-en");
  LearnedNames names;
  std::vector<Result<Texts>> answers(8);
  std::vector<Texts> asked(answers.size());
  for (std::size_t k = 0; k < asked.size(); ++k)
    for (std::size_t i = 0; i < 3; ++i) asked[k].push_back(lines_[(k + i) % lines_.size()]);
  {
    std::vector<std::jthread> threads;
    for (std::size_t k = 0; k < answers.size(); ++k)
      threads.emplace_back([&, k] { answers[k] = translate_texts_offline(asked[k], "de", "en", {}, through, names); });
  }
  for (std::size_t k = 0; k < answers.size(); ++k) {
    ASSERT_TRUE(answers[k]) << answers[k].error();
    for (std::size_t i = 0; i < asked[k].size(); ++i)
      EXPECT_EQ((*answers[k])[i], trim_unicode_space(de_en(asked[k][i]))) << k << " " << i;
  }
}

}  // namespace
}  // namespace pln
