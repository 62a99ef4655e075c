// A page's bubble texts through the offline translator: only texts with a letter are sent; on English
// pages sentence fragments of neighbouring bubbles are joined and learnt names capitalised; glossary terms
// are swapped for invented names the model leaves alone and put back afterwards.
#pragma once
#include <functional>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "translate/history/store.hpp"

namespace pln {

class App;

// Lower-case words that English translations showed to be names; only grows, never saved. The App holds
// the session's.
struct LearnedNames {
  mutable std::mutex m;
  std::set<std::string, std::less<>> words;
};

// One translation per text, in order; texts without a letter come back as they were. Blocks until the
// App's offline worker answers: call it from a thread that may wait. Errors are the worker's
// ("offlineNotInstalled", "The built-in translator isn't ready.", …) or "translation count mismatch".
Result<std::vector<std::string>> translate_texts_offline(App& app, std::span<const std::string> texts,
                                                         std::string_view source, std::string_view target,
                                                         std::span<const GlossaryTerm> glossary);

// What carries the prepared texts: offline_translate on a worker, or a test's own.
using TranslateTexts = std::function<Result<std::vector<std::string>>(
    std::span<const std::string> texts, std::string_view source, std::string_view target)>;
Result<std::vector<std::string>> translate_texts_offline(std::span<const std::string> texts, std::string_view source,
                                                         std::string_view target,
                                                         std::span<const GlossaryTerm> glossary,
                                                         const TranslateTexts& translate, LearnedNames& names);

// Placeholder name → what it stands for, in the order they were given out.
using GroupMapping = std::vector<std::pair<std::string, std::string>>;

// The group's texts joined into one sentence, learnt names capitalised (English pages), and each
// glossary term that occurs swapped for a placeholder name.
std::pair<std::string, GroupMapping> prepare_offline_group(std::span<const std::string_view> texts,
                                                           std::span<const GlossaryTerm> glossary, bool english,
                                                           const LearnedNames& names);

// Runs of letters that are learnt names get an upper-case first letter; unchanged when not enabled or
// nothing is learnt yet.
std::string capitalize_learned_names(std::string_view text, bool enabled, const LearnedNames& names);

// The English fragments that read as one sentence, as groups of at most 4 positions in order.
std::vector<std::vector<std::size_t>> group_fragments(std::span<const std::string_view> texts);

// A group's translation spread over its bubbles in proportion to their texts' lengths (in characters),
// preferring cuts after punctuation.
std::vector<std::string> split_translation(std::string_view translation, std::span<const std::size_t> lengths);

}  // namespace pln
