/*
 * Turns a pair folder into a callable translator. pick_pair_files sorts the folder's files into
 * roles by name, and load_marian_model opens them and wraps the result in a function that owns the
 * translator. An error from the weights or a vocabulary ends the load through TRY, while the
 * shortlist may be missing or fail without stopping it.
 */
#include "engines/offline_mt/model_runner.hpp"

#include <stdexcept>
#include <utility>

#include "core/utf8.hpp"
#include "engines/offline_mt/runner/marian.hpp"
#include "engines/offline_mt/runner/shortlist.hpp"
#include "engines/offline_mt/runner/vocabulary.hpp"
#include "platform/durable_file.hpp"
#include "platform/file_facts.hpp"

namespace pln {
namespace {

Result<std::shared_ptr<const marian::Vocabulary>> read_vocabulary(const std::filesystem::path& path) {
  return marian::load_vocabulary(TRY(read_file_bytes(path, marian::kMaxVocabularyBytes)));
}

Result<marian::Translator> load_offline_model(const std::filesystem::path& model, const std::filesystem::path& source,
                                              const std::filesystem::path& target) {
  auto weights = TRY(marian::open_model_weights(model));
  auto source_vocab = TRY(read_vocabulary(source));
  // The paths are compared, not the contents. A "vocab." pair carries one path twice, so both
  // sides then share one vocabulary object.
  const bool same = source.compare(target) == 0;
  auto target_vocab = same ? source_vocab : TRY(read_vocabulary(target));
  return marian::create_translator(std::move(weights), std::move(source_vocab), std::move(target_vocab), same);
}

Result<std::shared_ptr<const marian::Shortlist>> load_shortlist(const std::filesystem::path& lex) {
  return marian::load_shortlist(TRY(read_file_bytes(lex, marian::kMaxShortlistBytes)));
}

}  // namespace

std::optional<PairFiles> pick_pair_files(const std::filesystem::path& folder) {
  std::optional<std::filesystem::path> model, vocab, srcvocab, trgvocab, lex;
  // A folder that can't be listed counts as empty, so the answer is none and not an error.
  for (const auto& entry : list_entry_facts(folder).value_or(std::vector<EntryFacts>{})) {
    if (!entry.facts || entry.facts->type != FileType::Regular) continue;
    // The lossy name serves the prefix test only; the path is built from the entry's own name, so
    // it still opens when that name isn't valid Unicode.
    const std::string name = lossy_utf8(entry.name);
    auto is = [&](std::string_view prefix) { return name.starts_with(prefix); };
    std::optional<std::filesystem::path>* slot = is("model.")      ? &model
                                                 : is("srcvocab.") ? &srcvocab
                                                 : is("trgvocab.") ? &trgvocab
                                                 : is("vocab.")    ? &vocab
                                                 : is("lex.")      ? &lex
                                                                   : nullptr;
    if (slot) *slot = folder / entry.name;
  }
  if (!model) return std::nullopt;
  // A joint vocabulary wins even when separate source and target ones are present.
  if (vocab) return PairFiles{*model, *vocab, *vocab, lex};
  if (!srcvocab || !trgvocab) return std::nullopt;
  return PairFiles{*model, *srcvocab, *trgvocab, lex};
}

Result<OfflineModel> load_marian_model(const PairFiles& files) {
  auto translator = TRY(load_offline_model(files.model, files.source_vocab, files.target_vocab));
  if (files.lex)
    if (auto list = load_shortlist(*files.lex)) (void)marian::attach_shortlist(translator, *std::move(list));
  // A runner's failure is thrown: the worker answers the request with it and serves on. The model's bytes
  // are its own copy, so another program cutting the file short changes nothing here.
  return OfflineModel([translator = std::move(translator)](std::span<const std::string> texts) {
    // The views point into the caller's strings, which must stay unchanged until the call returns.
    const std::vector<std::string_view> views(texts.begin(), texts.end());
    return marian::translate_texts(translator, views);
  });
}

}  // namespace pln
