// Translating one page's bubbles with the user's language model: the prompt carries the series' notes,
// the glossary terms on the page, the three pages before it and the reader's corrections; the numbered
// answer is read back into the bubbles, and the page is remembered in the series' context.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "engines/context/store.hpp"
#include "engines/llm/llm_client.hpp"
#include "engines/llm/summariser.hpp"
#include "translate/history/store.hpp"

namespace pln {

// White-space runs made one space; none at the ends.
std::string collapse_whitespace(std::string_view text);

// How the prompts name the series: the last path component, without an archive extension (cbz, cbr,
// cb7, zip, rar, 7z, epub, pdf); the whole text when there is no component.
std::string series_name(std::string_view series);

// "Series:", the story so far, the characters, the glossary terms found in `lines`, the reader's notes.
std::string series_notes_block(const SeriesContext& context, std::string_view name, std::span<const std::string> lines,
                               std::span<const GlossaryTerm> glossary);

// Remembered chapters not yet learnt (and below `before` when given), ascending, each once.
std::vector<std::uint64_t> chapters_to_learn(const SeriesContext& context, std::optional<std::uint64_t> before);

// The numbered answer read into one slot per line; none where the model said nothing usable.
std::vector<std::optional<std::string>> parse_numbered_answer(std::string_view answer, std::size_t lines);

struct PagePrompt {
  std::string system;
  std::string user;
  std::uint64_t max_tokens = 0;
};

struct PageToTranslate {
  std::string series;
  std::uint64_t chapter = 0;
  std::uint64_t page = 0;
  std::vector<std::string> texts;
  std::string source_name;
  std::string target_name;
  std::vector<GlossaryTerm> glossary;
};

// The texts that hold a letter, by index into the page's texts.
std::vector<std::size_t> prompt_lines(std::span<const std::string> texts);
PagePrompt page_prompt(const PageToTranslate& page, const SeriesContext& context,
                       std::span<const Correction> corrections);

// Where the page translation reads and writes (the App's stores), and what it calls.
struct PageStores {
  ContextStore context;
  HistoryStore history;
  LlmLimits limits;
  SummariserRuns summaries;
};

// One entry per text: the model's translation, or the text itself. Starts the series' summariser when a
// chapter before this one is waiting to be learnt.
Result<std::vector<std::string>> llm_translate_page(const Engine& engine, const PageToTranslate& page,
                                                    const PageStores& stores);

}  // namespace pln
