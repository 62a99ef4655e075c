// What the offline worker asks of the model runner: a pair folder's files, loaded into a model that
// translates a request's texts together and may serve several threads at once.
#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace pln {

struct PairFiles {
  std::filesystem::path model, source_vocab, target_vocab;
  std::optional<std::filesystem::path> lex;
};

// The folder's regular files by name prefix ("model.", "srcvocab.", "trgvocab.", "vocab.", "lex."), the
// one listed last winning; a "vocab." file serves both sides. None without a model or a vocabulary for
// each side. Links are never taken: they could lead out of the store.
std::optional<PairFiles> pick_pair_files(const std::filesystem::path& folder);

// One loaded pair: only read while translating. One translation per text, each as the text alone would
// have; the runner decodes the texts' sentences together.
using OfflineModel = std::function<std::vector<std::string>(std::span<const std::string> texts)>;
using ModelLoader = std::function<Result<OfflineModel>(const PairFiles& files)>;

// The Marian runner: the weights mapped, the vocabularies read whole (one shared when both paths are the
// same), then the shortlist when there is one and it fits (one that does not is left out unreported).
// Failures are the runner's or the file system's words.
Result<OfflineModel> load_marian_model(const PairFiles& files);

}  // namespace pln
