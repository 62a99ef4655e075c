// Context learning: the remembered lines of each chapter not yet learnt go to the model, whose notes
// (story so far, characters, terms to keep) are merged into the series' context. On demand for every
// pending chapter, or in the background after a page for the chapters before it that hold 8 lines or more.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "engines/context/store.hpp"
#include "engines/llm/llm_client.hpp"
#include "translate/history/store.hpp"

namespace pln {

class App;

struct ChapterNotes {
  std::string summary;
  std::vector<Character> characters;
  std::vector<Suggestion> terms;
};

inline constexpr std::size_t kMaxSuggestions = 40;

ChapterNotes parse_chapter_notes(std::string_view answer);
// Merges one chapter's notes into the context and marks the chapter learnt.
void merge_chapter_notes(SeriesContext& context, const ChapterNotes& notes, std::uint64_t chapter,
                         std::span<const GlossaryTerm> glossary);

// The prompts for one chapter, from the context as it stands.
struct ChapterPrompt {
  std::string system;
  std::string user;
};
ChapterPrompt chapter_prompt(const SeriesContext& context, std::string_view series, std::uint64_t chapter,
                             std::span<const GlossaryTerm> glossary);

// The number of chapters read; the first failure ends the run (chapters read before it stay learnt).
Result<std::uint64_t> learn_chapters(const Engine& engine, std::string_view series, std::optional<std::uint64_t> bound,
                                     std::span<const GlossaryTerm> glossary, const ContextStore& store,
                                     const LlmLimits& limits = {});

// The series whose notes are being learnt now, each once. Copies share one set, so a run still going when
// its owner (the App) is gone keeps the set it ends in.
class SummariserRuns {
 public:
  bool begin(const std::string& series);  // false while one runs for the series
  void end(const std::string& series);

 private:
  struct Set {
    std::mutex mutex;
    std::set<std::string> series;
  };
  std::shared_ptr<Set> set_ = std::make_shared<Set>();
};

// The App's runs; a host that manages none gets a set of its own for the call.
void manage_summariser_runs(App& app);
SummariserRuns summariser_runs(App& app);

struct SummariserRun {
  Engine engine;
  std::string series;
  std::uint64_t before = 0;
  std::vector<GlossaryTerm> glossary;
  ContextStore store;
  LlmLimits limits;
};
// Learns the chapters before `before` on a thread of its own; skipped while one runs for the series, so
// a burst of pages never queues duplicate chats behind the chat lock.
void start_summariser(SummariserRun run, SummariserRuns runs);

}  // namespace pln
