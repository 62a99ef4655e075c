/*
 * Turns the bubbles of one page into a chat prompt and the numbered answer back into one text per
 * bubble. llm_translate_page leads: it picks the texts that hold a letter, builds the prompt from
 * the series context, waits for the model without the context lock, then stores the result under
 * it. The prompt numbers only the picked texts, so slot k must go back through the same index
 * list. Stored pages serve as examples in later prompts and are what the summariser learns
 * chapters from.
 */
#include "engines/llm/page_prompt.hpp"

#include <algorithm>
#include <charconv>
#include <set>

#include <fmt/format.h>

#include "core/ascii.hpp"
#include "core/unicode_space.hpp"
#include "engines/llm/summariser.hpp"
#include "ocr/text_classes.hpp"
#include "translate/history/operations.hpp"

namespace pln {

namespace {

// Beyond this many, pages leave the memory in the order they were stored, oldest first.
constexpr std::size_t kMemoryPages = 60;
constexpr std::size_t kEarlierPages = 3;
constexpr std::size_t kCorrections = 12;

bool has_letter(std::string_view text) {
  return std::ranges::any_of(text_chars(text), [](const TextChar& c) { return is_letter(c.c); });
}

std::string trimmed(std::string_view s) { return std::string(trim_unicode_space(s)); }

}  // namespace

// A gap is only noted, then written before the next visible character, so spaces at either end
// vanish: "  a \n b " gives "a b". The prompts rely on this to keep a bubble with line breaks on
// one line.
std::string collapse_whitespace(std::string_view text) {
  std::string out;
  bool gap = false;
  for (const auto& ch : text_chars(text)) {
    if (is_white_space(ch.c)) {
      gap = true;
      continue;
    }
    if (gap && !out.empty()) out += ' ';
    gap = false;
    out.append(text.substr(ch.offset, ch.size));
  }
  return out;
}

std::string series_name(std::string_view series) {
  std::string name = history_title(series);
  if (name == series) return name;
  // The test for dot > 0 keeps a name such as ".zip" from becoming empty. "Vol 1.CBZ" becomes "Vol
  // 1", while "Vol. 2" stays, since " 2" is no listed extension.
  if (auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) {
    static constexpr std::string_view kArchives[] = {"cbz", "cbr", "cb7", "zip", "rar", "7z", "epub", "pdf"};
    auto ext = ascii_lower(name.substr(dot + 1));
    if (std::ranges::find(kArchives, ext) != std::end(kArchives)) name.resize(dot);
  }
  return name;
}

std::string series_notes_block(const SeriesContext& context, std::string_view name, std::span<const std::string> lines,
                               std::span<const GlossaryTerm> glossary) {
  std::string out = fmt::format("Series: {}\n", name);
  if (auto summary = trim_unicode_space(context.summary); !summary.empty())
    out += fmt::format("\nStory so far:\n{}\n", summary);
  if (!context.characters.empty()) {
    out += "\nCharacters:\n";
    for (const auto& c : context.characters) {
      out += "- " + trimmed(c.name);
      if (!c.gender.empty()) out += " (" + c.gender + ")";
      if (auto notes = trim_unicode_space(c.notes); !notes.empty()) out += fmt::format(": {}", notes);
      out += '\n';
    }
  }
  // Lower case on both sides makes the search ignore case. The line break between texts means a
  // term split over two bubbles is not found.
  std::string page;
  for (std::size_t i = 0; i < lines.size(); ++i) page += (i ? "\n" : "") + lines[i];
  page = unicode_lower(page);
  std::string terms;
  for (const auto& g : glossary) {
    auto key = unicode_lower(trim_unicode_space(g.from));
    // An empty key would be found in any page, so it is dropped first.
    if (key.empty() || page.find(key) == std::string::npos) continue;
    auto to = trim_unicode_space(g.to);
    // A term with no translation is listed as itself, which tells the model to keep it.
    terms += fmt::format("- {} \u2192 {}\n", trim_unicode_space(g.from), to.empty() ? trim_unicode_space(g.from) : to);
  }
  if (!terms.empty()) out += "\nGlossary (always translate these exactly like this):\n" + terms;
  if (auto notes = trim_unicode_space(context.notes); !notes.empty())
    out += fmt::format("\nThe reader's instructions for this series:\n{}\n", notes);
  return out;
}

std::vector<std::uint64_t> chapters_to_learn(const SeriesContext& context, std::optional<std::uint64_t> before) {
  // The set both sorts and removes repeats: memory of chapters 2, 1, 2, 3 with 1 learnt and
  // `before` 3 gives just 2.
  std::set<std::uint64_t> out;
  for (const auto& m : context.memory) {
    if (before && m.chapter >= *before) continue;
    if (std::ranges::find(context.learned, m.chapter) != context.learned.end()) continue;
    out.insert(m.chapter);
  }
  return {out.begin(), out.end()};
}

// A numbered line opens a slot, and unnumbered lines after it are joined on with a space: "1. Hi",
// "there", "2) Yo" for two lines gives "Hi there" and "Yo". Text ahead of the first number is
// dropped, and blank lines do not close a slot.
std::vector<std::optional<std::string>> parse_numbered_answer(std::string_view answer, std::size_t lines) {
  std::vector<std::optional<std::string>> slots(lines);
  std::optional<std::size_t> current;
  std::size_t start = 0;
  while (start < answer.size()) {
    auto end = answer.find('\n', start);
    std::string_view line = answer.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? answer.size() : end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim_unicode_space(line);
    while (!line.empty() && (line.front() == '-' || line.front() == '*')) line.remove_prefix(1);
    line = trim_unicode_space(line);
    if (line.empty()) continue;
    std::size_t digits = 0;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
    // The mark after the digits is required, so "3 days" continues the current bubble.
    if (digits > 0 && digits < line.size() && (line[digits] == '.' || line[digits] == ')' || line[digits] == ':')) {
      std::uint64_t n = 0;
      // A number too big for 64 bits becomes 0, which the range check refuses.
      if (std::from_chars(line.data(), line.data() + digits, n).ec != std::errc()) n = 0;
      if (n >= 1 && n <= lines) {
        // A number given twice keeps the later text. A bare "2." leaves an empty slot that the
        // next line can fill.
        slots[n - 1] = std::string(trim_unicode_space(line.substr(digits + 1)));
        current = n - 1;
      } else {
        // Without this, text under a number outside the page would be added to the bubble before
        // it.
        current.reset();
      }
      continue;
    }
    if (!current) continue;
    auto& slot = slots[*current];
    if (!slot) slot.emplace();
    if (!slot->empty()) *slot += ' ';
    *slot += line;
  }
  return slots;
}

// page_prompt and llm_translate_page each call this on the same texts; the two lists must agree,
// or answers land in the wrong bubbles.
std::vector<std::size_t> prompt_lines(std::span<const std::string> texts) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < texts.size(); ++i)
    if (has_letter(texts[i])) out.push_back(i);
  return out;
}

PagePrompt page_prompt(const PageToTranslate& page, const SeriesContext& context,
                       std::span<const Correction> corrections) {
  std::vector<std::string> lines;
  std::uint64_t bytes = 0;
  for (auto i : prompt_lines(page.texts)) {
    lines.push_back(page.texts[i]);
    bytes += page.texts[i].size();
  }
  PagePrompt p;
  p.user = series_notes_block(context, series_name(page.series), lines, page.glossary);

  // Holds strictly earlier pages, so a page translated again sees neither its own old lines nor
  // those after it.
  std::vector<const PageMemory*> earlier;
  for (const auto& m : context.memory)
    if (m.chapter < page.chapter || (m.chapter == page.chapter && m.page < page.page)) earlier.push_back(&m);
  // Memory is in storing order, which need not be reading order. Sorting first makes the cut below
  // keep the nearest pages: of five, the first two go.
  std::ranges::stable_sort(earlier, {}, [](const PageMemory* m) { return std::pair(m->chapter, m->page); });
  if (earlier.size() > kEarlierPages) earlier.erase(earlier.begin(), earlier.end() - kEarlierPages);
  if (!earlier.empty()) {
    p.user += "\nPrevious pages (original \u2192 translation):\n";
    for (const auto* m : earlier)
      for (const auto& [original, translation] : m->lines)
        p.user += fmt::format("{} \u2192 {}\n", collapse_whitespace(original), collapse_whitespace(translation));
  }
  if (!corrections.empty()) {
    p.user += "\nThe reader corrected these translations; follow their choices (names, tone, words):\n";
    for (const auto& c : corrections)
      p.user += fmt::format("{} \u2192 not \"{}\" but \"{}\"\n", collapse_whitespace(c.original),
                            collapse_whitespace(c.machine), collapse_whitespace(c.text));
  }
  p.user += "\nTranslate this page:\n";
  for (std::size_t i = 0; i < lines.size(); ++i)
    p.user += fmt::format("{}. {}\n", i + 1, collapse_whitespace(lines[i]));

  const auto& s = page.source_name;
  const auto& t = page.target_name;
  p.system = fmt::format(
      "You translate manga from {0} into {1}. You get the text of the speech bubbles of one page, numbered in "
      "reading order, as read by OCR, plus notes about the series and the previous pages.\n"
      "Rules:\n"
      "- Answer with one line per bubble, \"<number>. <translation>\", in order, and nothing else.\n"
      "- Write natural spoken {1}, like a good professional translation of a comic: keep each character's voice and "
      "register, and keep it about as short as the original so it fits in the bubble.\n"
      "- One sentence may run over several bubbles: translate it as a whole and give each bubble its own part, in "
      "order.\n"
      "- Use the characters' genders for agreement, and follow the glossary exactly. Keep names as they are unless "
      "the glossary says otherwise.\n"
      "- The OCR may have small mistakes (a wrong letter, a lost word): translate what was meant.\n"
      "- Sound effects and interjections: use the usual {1} equivalent, or keep them.\n"
      "- The notes and previous pages are only there to help you understand; don't translate them.",
      s, t);
  // The allowance grows with the UTF-8 size: 100 bytes of text give 500 tokens.
  p.max_tokens = 200 + 3 * bytes;
  return p;
}

Result<std::vector<std::string>> llm_translate_page(const Engine& engine, const PageToTranslate& page,
                                                    const PageStores& stores) {
  const auto& contexts = stores.context;
  const auto& history = stores.history;
  const auto lines = prompt_lines(page.texts);
  if (lines.empty()) return page.texts;

  // This copy only feeds the prompt; it is out of date once the chat returns and must not be
  // written back.
  auto context = load_series_context(contexts, page.series);
  std::vector<std::string> line_texts;
  for (auto i : lines) line_texts.push_back(page.texts[i]);
  auto corrections = recent_corrections(history, page.series, line_texts, kCorrections);
  auto prompt = page_prompt(page, context, corrections);
  auto answer = TRY(llm_chat(engine, prompt.system, prompt.user, prompt.max_tokens, stores.limits));

  auto slots = parse_numbered_answer(answer, lines.size());
  // An answer with no usable slot is a failure. A partly filled one passes, and its missing
  // bubbles keep their original text.
  if (std::ranges::none_of(slots, [](const auto& s) { return s && !s->empty(); })) return fail("llmBadAnswer");
  auto out = page.texts;
  PageMemory memory{page.chapter, page.page, {}};
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (!slots[k] || slots[k]->empty()) continue;
    out[lines[k]] = *slots[k];
    memory.lines.push_back({page.texts[lines[k]], *slots[k]});
  }
  {
    // The file is read again here because notes or another page may have been stored during the
    // chat. A failed write is ignored, so the caller still gets the translation.
    auto lock = contexts.lock();
    auto stored = read_context_file(contexts, page.series);
    // Removing the old entry and adding the new one at the end keeps one entry per page and makes
    // it the last to be dropped at the limit.
    std::erase_if(stored.memory, [&](const PageMemory& m) { return m.chapter == page.chapter && m.page == page.page; });
    stored.memory.push_back(std::move(memory));
    if (stored.memory.size() > kMemoryPages)
      stored.memory.erase(stored.memory.begin(), stored.memory.end() - kMemoryPages);
    (void)write_context_file(contexts, page.series, stored);
  }
  // The current chapter is left out, so its learning waits for a page of a later one. The run has
  // its own thread, and this page does not wait for it.
  if (!chapters_to_learn(load_series_context(contexts, page.series), page.chapter).empty())
    start_summariser(SummariserRun{engine, page.series, page.chapter, page.glossary, contexts, stores.limits},
                     stores.summaries);
  return out;
}

}  // namespace pln
