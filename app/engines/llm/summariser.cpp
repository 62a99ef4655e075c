/*
 * Asks the model for notes on chapters already read and merges them into the series context.
 * start_summariser lets one run per series onto a background thread; learn_chapters then takes the
 * pending chapters in ascending order, and for each builds a prompt, waits for the chat, parses
 * the answer and merges it under the store's lock. The context is loaded anew for each chapter, so
 * the notes of one are part of the next prompt.
 */
#include "engines/llm/summariser.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "core/app.hpp"
#include "core/ascii.hpp"
#include "core/log.hpp"
#include "core/unicode_space.hpp"
#include "engines/llm/page_prompt.hpp"
#include "ocr/text_classes.hpp"
#include "platform/background.hpp"

namespace pln {

namespace {

constexpr std::uint64_t kNotesTokens = 1200;
constexpr std::size_t kBackgroundMinLines = 8;

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

// "- a | b | c" as trimmed pieces, the leading bullet marks gone.
std::vector<std::string> pieces(std::string_view line) {
  while (!line.empty()) {
    if (line.front() == '*' || line.front() == '-') {
      line.remove_prefix(1);
    } else if (line.starts_with("\u2022")) {
      line.remove_prefix(3);
    } else {
      break;
    }
  }
  std::vector<std::string> out;
  std::size_t start = 0;
  // At least one piece results, even from an empty line, so the caller may read the first without
  // a size check.
  while (true) {
    auto bar = line.find('|', start);
    out.emplace_back(
        trim_unicode_space(line.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start)));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return out;
}

enum class Section { None, Summary, Characters, Terms };

}  // namespace

ChapterNotes parse_chapter_notes(std::string_view answer) {
  ChapterNotes notes;
  Section section = Section::None;
  for (auto raw : split_lines(answer)) {
    // Asterisks go before the second trim and the heading test, so "**Summary:**" is read as
    // SUMMARY.
    auto line = trim_unicode_space(raw);
    while (!line.empty() && line.front() == '*') line.remove_prefix(1);
    while (!line.empty() && line.back() == '*') line.remove_suffix(1);
    line = trim_unicode_space(line);
    std::string heading(line);
    while (heading.ends_with(':')) heading.pop_back();
    for (char& c : heading) c = ascii_upper(c);
    if (heading == "SUMMARY" || heading == "CHARACTERS" || heading == "TERMS") {
      section = heading == "SUMMARY"      ? Section::Summary
                : heading == "CHARACTERS" ? Section::Characters
                                          : Section::Terms;
      continue;
    }
    // Only a summary with text on the heading's own line gets here; 8 is the length of "SUMMARY:".
    if (line.starts_with("SUMMARY:")) {
      notes.summary = trim_unicode_space(line.substr(8));
      section = Section::Summary;
      continue;
    }
    if (line.empty() || ascii_lower(std::string(line)) == "none" || section == Section::None) continue;
    if (section == Section::Summary) {
      if (!notes.summary.empty()) notes.summary += ' ';
      notes.summary += line;
      continue;
    }
    auto p = pieces(line);
    if (p[0].empty()) continue;
    if (section == Section::Characters) {
      std::string gender = p.size() > 1 ? unicode_lower(p[1]) : "";
      // "unknown" and other words become empty, which lets a later chapter fill the gender in when
      // notes are merged.
      if (gender != "male" && gender != "female") gender.clear();
      notes.characters.push_back({p[0], gender, p.size() > 2 ? p[2] : ""});
    } else if (p.size() >= 2) {
      notes.terms.push_back({p[0], p[1], p.size() > 2 ? p[2] : ""});
    }
  }
  return notes;
}

void merge_chapter_notes(SeriesContext& context, const ChapterNotes& notes, std::uint64_t chapter,
                         std::span<const GlossaryTerm> glossary) {
  // The new summary replaces the old one, since the prompt held the old one and asked for it
  // updated. An empty one changes nothing.
  if (auto summary = trim_unicode_space(notes.summary); !summary.empty()) context.summary = summary;
  for (const auto& parsed : notes.characters) {
    const auto key = unicode_lower(parsed.name);
    auto found =
        std::ranges::find_if(context.characters, [&](const Character& c) { return unicode_lower(c.name) == key; });
    if (found == context.characters.end()) {
      context.characters.push_back(parsed);
      continue;
    }
    // Values already in the context win: a known character gains only what was empty, so a later
    // answer cannot overwrite a gender or note.
    if (found->gender.empty()) found->gender = parsed.gender;
    if (trim_unicode_space(found->notes).empty()) found->notes = parsed.notes;
  }
  for (const auto& term : notes.terms) {
    const auto key = unicode_lower(term.from);
    auto lower_is_key = [&](std::string_view s) { return unicode_lower(s) == key; };
    if (std::ranges::any_of(glossary, [&](const GlossaryTerm& g) { return lower_is_key(g.from); })) continue;
    if (std::ranges::any_of(context.suggestions, [&](const Suggestion& s) { return lower_is_key(s.from); })) continue;
    // `resolved` is compared with the lower-case key as it stands, so its entries must be in lower
    // case to match.
    if (std::ranges::find(context.resolved, key) != context.resolved.end()) continue;
    // A character's name that translates to itself, such as "Ken | Ken", adds nothing beyond the
    // character list.
    if (lower_is_key(term.to) &&
        std::ranges::any_of(context.characters, [&](const Character& c) { return lower_is_key(c.name); }))
      continue;
    // At the limit new terms are dropped and the earlier suggestions stay.
    if (context.suggestions.size() < kMaxSuggestions) context.suggestions.push_back(term);
  }
  // The chapter is marked even when the answer gave no notes, so it is not sent again.
  if (std::ranges::find(context.learned, chapter) == context.learned.end()) context.learned.push_back(chapter);
}

ChapterPrompt chapter_prompt(const SeriesContext& context, std::string_view series, std::uint64_t chapter,
                             std::span<const GlossaryTerm> glossary) {
  std::vector<const PageMemory*> pages;
  for (const auto& m : context.memory)
    if (m.chapter == chapter) pages.push_back(&m);
  std::ranges::stable_sort(pages, {}, [](const PageMemory* m) { return m->page; });
  std::string lines;
  for (const auto* m : pages)
    for (const auto& [original, translation] : m->lines)
      lines += fmt::format("{}{} \u2192 {}", lines.empty() ? "" : "\n", collapse_whitespace(original),
                           collapse_whitespace(translation));
  ChapterPrompt p;
  // The model sees the number plus one: stored chapter 4 is shown as "Chapter 5".
  p.user = series_notes_block(context, series_name(series), {}, glossary) +
           fmt::format("\nChapter {} (original \u2192 translation):\n{}\n", chapter + 1, lines);
  // parse_chapter_notes looks for these headings, the bars and the word "none"; a change to the
  // format here needs the same change there.
  p.system =
      "You keep the translation notes of a manga series: what a translator needs to know to translate the next "
      "chapters consistently. You get the current notes and the lines of the chapter just read (original \u2192 "
      "translation). Answer in exactly this format and nothing else:\n"
      "SUMMARY:\n"
      "<the story so far, updated with this chapter, in at most 120 words, in English>\n"
      "CHARACTERS:\n"
      "- <name> | <female, male or unknown> | <who they are and how they talk, a few words>\n"
      "TERMS:\n"
      "- <original term> | <how it was or should be translated> | <why it matters>\n"
      "List under CHARACTERS every named character so far. Under TERMS only list proper nouns, made-up words, "
      "nicknames, titles or recurring phrases that must always be translated the same way \u2014 not ordinary "
      "words. Write \"none\" under a heading with nothing to list.";
  return p;
}

Result<std::uint64_t> learn_chapters(const Engine& engine, std::string_view series, std::optional<std::uint64_t> bound,
                                     std::span<const GlossaryTerm> glossary, const ContextStore& store,
                                     const LlmLimits& limits) {
  auto context = load_series_context(store, series);
  auto chapters = chapters_to_learn(context, bound);
  if (bound) {
    // A chapter with 7 lines is skipped but not marked learnt, so it can qualify once more of it
    // is remembered. Without a bound, no chapter is too short.
    std::erase_if(chapters, [&](std::uint64_t n) {
      std::size_t lines = 0;
      for (const auto& m : context.memory)
        if (m.chapter == n) lines += m.lines.size();
      return lines < kBackgroundMinLines;
    });
  }
  std::uint64_t count = 0;
  for (auto n : chapters) {
    auto prompt = chapter_prompt(load_series_context(store, series), series, n, glossary);
    // No context lock is held during the chat. A failure leaves the function here, with this
    // chapter still pending and the earlier ones already written.
    auto answer = TRY(llm_chat(engine, prompt.system, prompt.user, kNotesTokens, limits));
    auto notes = parse_chapter_notes(answer);
    {
      auto lock = store.lock();
      // Reads the file again, because a page stored during the chat would be lost if the prompt's
      // copy were written.
      auto stored = read_context_file(store, series);
      merge_chapter_notes(stored, notes, n, glossary);
      TRY(write_context_file(store, series, stored));
    }
    ++count;
  }
  return count;
}

bool SummariserRuns::begin(const std::string& series) {
  // Testing and adding in one step under the mutex means two pages finishing together cannot both
  // start a run.
  std::lock_guard lock(set_->mutex);
  return set_->series.insert(series).second;
}

void SummariserRuns::end(const std::string& series) {
  std::lock_guard lock(set_->mutex);
  set_->series.erase(series);
}

void manage_summariser_runs(App& app) { app.manage<SummariserRuns>("SummariserRuns"); }

SummariserRuns summariser_runs(App& app) {
  auto* held = app.find_state<SummariserRuns>();
  return held ? held->unlocked() : SummariserRuns{};
}

void start_summariser(SummariserRun run, SummariserRuns runs) {
  if (!runs.begin(run.series)) return;
  // The name is copied before `run` is moved into the thread's function, since the failure path at
  // the end still needs it.
  auto series = run.series;
  // The function owns its run and a copy of `runs`, and Done refers to those; its destructor
  // releases the series whether learning succeeds or fails.
  bool started = spawn_background("summariser", [run = std::move(run), runs] mutable {
    struct Done {
      SummariserRuns& runs;
      const std::string& series;
      ~Done() { runs.end(series); }
    } done{runs, run.series};
    auto learned = learn_chapters(run.engine, run.series, run.before, run.glossary, run.store, run.limits);
    if (!learned) logger("app_lib::llm")->warn("translation notes: {}", learned.error());
  });
  // With no thread there is no Done, so the series is released here; otherwise begin would refuse
  // it from then on.
  if (!started) runs.end(series);
}

}  // namespace pln
