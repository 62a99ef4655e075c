/*
 * Carries bubble texts to a translator and lays the answers back over the same bubbles. Texts with
 * a letter are selected, grouped and prepared, sent in one call, and then the preparation is
 * undone: placeholders are restored, names capitalised and a group's translation cut into pieces.
 * Groups hold positions among the selected texts, and translations and mappings are matched to
 * groups by index, so their order must not change on the way. LearnedNames is filled after an
 * English page's translation and read while preparing and finishing texts, under its own mutex.
 */
#include "engines/offline_mt/offline_page.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <mutex>
#include <set>

#include "core/app.hpp"
#include "core/ascii.hpp"
#include "core/unicode_space.hpp"
#include "engines/offline_mt/bubble_text.hpp"
#include "engines/offline_mt/offline_worker.hpp"
#include "ocr/text_classes.hpp"
#include "ocr/text_helpers.hpp"

namespace pln {
namespace {

// Invented names a model passes through unchanged.
constexpr std::array<std::string_view, 24> kPlaceholderNames = {
    "Zorvek",  "Quelix", "Bravon", "Tishka",  "Morvane", "Kelzor", "Druvik", "Fenzal",
    "Yorlak",  "Vashti", "Pelzor", "Gundrak", "Ostrel",  "Wenvik", "Halzor", "Ixtral",
    "Corvane", "Lumzek", "Ravtik", "Sorvane", "Tarnex",  "Ulzrik", "Velkor", "Zandrel"};

// Once this many words are held, no more are learnt and the old ones stay.
constexpr std::size_t kMaxLearnedNames = 2000;

std::size_t char_count(std::string_view text) { return text_chars(text).size(); }

// Every whole-word occurrence of `needle` (lower-case) in `text` replaced, matching on `lowered`; none
// when nothing matched.
std::optional<std::string> replace_words(std::string_view text, std::string_view lowered, std::string_view needle,
                                         std::string_view replacement) {
  std::string out;
  bool replaced = false;
  // Offsets taken from `text` are used in `lowered` too, so both must have the same byte length;
  // the callers check that first.
  const auto chars = text_chars(text);
  for (std::size_t k = 0; k < chars.size();) {
    const std::size_t at = chars[k].offset;
    // After a match the walk skips each character that starts inside the needle, so matches never
    // overlap.
    if (whole_word_at(text, lowered, at, needle)) {
      out += replacement;
      replaced = true;
      while (k < chars.size() && chars[k].offset < at + needle.size()) ++k;
    } else {
      out += text.substr(at, chars[k].size);
      ++k;
    }
  }
  if (!replaced) return std::nullopt;
  return out;
}

std::string restore(std::string text, const GroupMapping& mapping) {
  for (const auto& [placeholder, replacement] : mapping) {
    // Lowered anew in each round, because the last replacement may have changed the text.
    const std::string lowered = unicode_lower(text);
    // Lower-casing can change a character's byte length, and replace_words needs equal offsets in
    // both strings.
    if (lowered.size() != text.size()) continue;
    if (auto out = replace_words(text, lowered, ascii_lower(placeholder), replacement)) text = std::move(*out);
  }
  return text;
}

// The stricter test group_fragments applies before a bubble may join across a skipped one.
bool opens_like_continuation(std::string_view text) {
  static constexpr std::array<std::string_view, 6> kRelativeWords = {"who", "which", "whose", "than", "that", "whom"};
  const std::string_view s = strip_opening(text);
  const std::string word = first_word(s, false);
  return opens_with_ellipsis(s) || opens_lower(s) ||
         std::find(kRelativeWords.begin(), kRelativeWords.end(), word) != kRelativeWords.end();
}

// Without its leading spaces, dots and ellipses: what follows a bubble that trailed off goes on from it.
std::string_view without_leading_dots(std::string_view text) {
  const auto chars = text_chars(text);
  std::size_t k = 0;
  while (k < chars.size() && (chars[k].c == ' ' || chars[k].c == '.' || chars[k].c == U'\u2026')) ++k;
  // A text of nothing but dots and spaces gives an empty view; chars[k] would be out of range
  // there.
  return k == chars.size() ? text.substr(text.size()) : text.substr(chars[k].offset);
}

// Needs at least one text. "Wait..." and "...for me" become "Wait... for me": the second loses its
// dots because the first already ends with them.
std::string join_group(std::span<const std::string_view> texts) {
  std::string joined(trim_unicode_space(texts.front()));
  for (std::string_view text : texts.subspan(1)) {
    std::string_view next = trim_unicode_space(text);
    if (joined.size() >= 3 && (joined.ends_with("...") || joined.ends_with("\u2026")))
      next = without_leading_dots(next);
    joined += ' ';
    const std::string word = first_word(next, false);
    const auto words = continuation_words();
    // A continuation word loses its capital now that it stands in mid-sentence. One-letter words
    // are left alone, so "I" stays as it is. The length test also means `next` isn't empty when
    // front() is read.
    if (char_count(word) >= 2 && std::find(words.begin(), words.end(), word) != words.end()) {
      const auto first = text_chars(next).front();
      joined += unicode_lower(next.substr(0, first.size));
      next.remove_prefix(first.size);
    }
    joined += next;
  }
  return joined;
}

// Ends a sentence: . ! ? : or …, or . ! ? … followed only by closing quotation marks or parentheses.
bool ends_sentence(std::string_view token) {
  auto chars = text_chars(token);
  if (chars.empty()) return false;
  if (char32_t c = chars.back().c; c == '.' || c == '!' || c == '?' || c == ':' || c == U'\u2026') return true;
  std::size_t k = chars.size();
  while (k > 0 && (chars[k - 1].c == '"' || chars[k - 1].c == ')' || chars[k - 1].c == U'\u201D')) --k;
  // Either there was no closing mark to step over, or the token is nothing but closing marks; the
  // second case also keeps chars[k - 1] in range.
  if (k == chars.size() || k == 0) return false;
  const char32_t c = chars[k - 1].c;
  return c == '.' || c == '!' || c == '?' || c == U'\u2026';
}

bool looks_like_name(std::string_view word) {
  const auto chars = text_chars(word);
  // One capital and then only small letters, at least three in all: "Anna" passes, "USA", "McCoy"
  // and "Al" don't.
  if (chars.size() < 3 || !is_upper_letter(chars.front().c)) return false;
  if (!std::all_of(chars.begin() + 1, chars.end(), [](const TextChar& ch) { return is_lower_letter(ch.c); }))
    return false;
  // Placeholders stand in both the prepared text and the translation, so without this test they
  // would be learnt as names.
  return std::none_of(kPlaceholderNames.begin(), kPlaceholderNames.end(),
                      [&](std::string_view name) { return ascii_iequals(name, word); });
}

// Words the model kept capitalised in mid-sentence that were in the source are names.
void learn_names(std::span<const std::string> prepared, std::span<const std::string> translations,
                 LearnedNames& names) {
  // Source words are runs of letters, while a translated token keeps all its letters together.
  // "Anna's" gives "anna" and "s" here but "Annas" below, so that token teaches nothing unless the
  // source has "annas" as well.
  std::set<std::string, std::less<>> source_words;
  for (const auto& text : prepared) {
    std::string run;
    // The added space closes a run that reaches the end of the text.
    for (const auto& ch : text_chars(text + ' ')) {
      if (is_letter(ch.c)) {
        append_utf8(run, ch.c);
      } else if (!run.empty()) {
        source_words.insert(unicode_lower(run));
        run.clear();
      }
    }
  }
  // Taken only after the source words are gathered, which needs no shared state.
  std::lock_guard l(names.m);
  for (const auto& translation : translations) {
    // A capital at the start of a sentence proves nothing. In "He saw Anna. Then" only "Anna" is
    // considered: "He" opens the text and "Then" follows a full stop. Tokens without letters, such
    // as a lone dash, leave the flag as it was.
    bool initial = true;
    for (std::string_view token : split_words(translation)) {
      std::string word;
      for (const auto& ch : text_chars(token))
        if (is_letter(ch.c)) append_utf8(word, ch.c);
      if (!word.empty()) {
        if (!initial && looks_like_name(word) && names.words.size() < kMaxLearnedNames) {
          std::string lower = unicode_lower(word);
          if (source_words.contains(lower)) names.words.insert(std::move(lower));
        }
        initial = false;
      }
      // Asks the whole token, since `word` has lost its punctuation.
      if (ends_sentence(token)) initial = true;
    }
  }
}

}  // namespace

std::string capitalize_learned_names(std::string_view text, bool enabled, const LearnedNames& names) {
  if (!enabled) return std::string(text);
  // The mutex isn't recursive, so a caller must not already hold it.
  std::lock_guard l(names.m);
  if (names.words.empty()) return std::string(text);
  std::string out;
  const auto chars = text_chars(text);
  for (std::size_t k = 0; k < chars.size();) {
    if (!is_letter(chars[k].c)) {
      out += text.substr(chars[k].offset, chars[k].size);
      ++k;
      continue;
    }
    std::size_t end = k;
    while (end < chars.size() && is_letter(chars[end].c)) ++end;
    const std::size_t from = chars[k].offset, to = chars[end - 1].offset + chars[end - 1].size;
    const std::string_view run = text.substr(from, to - from);
    // The set holds lower-case words and the run is looked up as written, so "anna" becomes "Anna"
    // while "ANNA" and "Anna" pass through unchanged.
    if (names.words.contains(run))
      capitalize_first(out, chars[k].c, run.substr(chars[k].size));
    else
      out += run;
    k = end;
  }
  return out;
}

std::pair<std::string, GroupMapping> prepare_offline_group(std::span<const std::string_view> texts,
                                                           std::span<const GlossaryTerm> glossary, bool english,
                                                           const LearnedNames& names) {
  std::string text = capitalize_learned_names(join_group(texts), english, names);
  // The views point into the glossary's strings; the length is in characters and serves the sort.
  struct Term {
    std::string_view from, to;
    std::size_t length;
  };
  std::vector<Term> terms;
  for (const auto& term : glossary) {
    const std::string_view from = trim_unicode_space(term.from);
    if (from.empty()) continue;
    const std::string_view to = trim_unicode_space(term.to);
    // A term without a translation stands for itself, which keeps the model from translating it.
    terms.push_back({from, to.empty() ? from : to, char_count(from)});
  }
  // Longer terms go first, so "Anna Lee" is swapped before "Anna" can take part of it. Terms of
  // equal length keep the glossary's order.
  std::stable_sort(terms.begin(), terms.end(), [](const Term& a, const Term& b) { return a.length > b.length; });

  GroupMapping mapping;
  std::size_t next_name = 0;
  std::optional<std::string_view> placeholder;
  for (const auto& term : terms) {
    // A placeholder is kept until some term really uses it, so terms that don't occur in the text
    // cost none.
    if (!placeholder) {
      const std::string lowered = unicode_lower(text);
      while (next_name < kPlaceholderNames.size() && !placeholder) {
        const std::string_view name = kPlaceholderNames[next_name++];
        // A name already in the text is passed over, as restoring would replace that occurrence
        // too.
        if (lowered.find(ascii_lower(name)) == std::string::npos) placeholder = name;
      }
      // With the names used up, the remaining terms stay in the text as they are.
      if (!placeholder) break;
    }
    const std::string lowered = unicode_lower(text);
    if (lowered.size() != text.size()) continue;
    if (auto out = replace_words(text, lowered, unicode_lower(term.from), *placeholder)) {
      text = std::move(*out);
      // One placeholder covers all occurrences of its term, so restoring needs a single entry for
      // it.
      mapping.emplace_back(std::string(*placeholder), std::string(term.to));
      placeholder.reset();
    }
  }
  return {std::move(text), std::move(mapping)};
}

std::vector<std::vector<std::size_t>> group_fragments(std::span<const std::string_view> texts) {
  constexpr std::size_t kMaxGroup = 4;
  const std::size_t n = texts.size();
  std::vector<bool> grouped(n, false);
  std::vector<std::vector<std::size_t>> groups;
  // Each position not yet taken opens a group, so every text lands in exactly one group, alone if
  // nothing continues it.
  for (std::size_t j = 0; j < n; ++j) {
    if (grouped[j]) continue;
    grouped[j] = true;
    std::vector<std::size_t> group{j};
    while (group.size() < kMaxGroup) {
      const std::size_t k = group.back();
      std::optional<std::size_t> chosen;
      // Looks at the next two bubbles after the group's last one, the nearer first. If 0 joins 2
      // across 1, the groups are {0, 2} and {1}: the skipped bubble opens its own group later.
      for (std::size_t c = k + 1; c <= k + 2 && c < n && !chosen; ++c) {
        if (grouped[c] || !continues_sentence(texts[k], texts[c])) continue;
        // A bubble further on joins only when it opens like a continuation that the skipped one does not lead into.
        if (c == k + 1 || (opens_like_continuation(texts[c]) && !continues_sentence(texts[k + 1], texts[c])))
          chosen = c;
      }
      if (!chosen) break;
      grouped[*chosen] = true;
      group.push_back(*chosen);
    }
    groups.push_back(std::move(group));
  }
  return groups;
}

// Gives one piece per length, in order. With fewer words than bubbles the last pieces are empty:
// two words over three bubbles give one word, one word and "".
std::vector<std::string> split_translation(std::string_view translation, std::span<const std::size_t> lengths) {
  const auto words = split_words(translation);
  const std::size_t n = lengths.size(), w = words.size();
  std::vector<double> weight_before(w + 1, 0.0);  // of the words before each index
  // A word weighs its characters plus one for the space after it.
  for (std::size_t i = 0; i < w; ++i) weight_before[i + 1] = weight_before[i] + double(char_count(words[i]) + 1);
  // The floors of 1 here and on the source total prevent a division by zero when there are no
  // words or all lengths are 0.
  const double total = std::max(1.0, weight_before[w]);
  double source_total = 0;
  for (std::size_t length : lengths) source_total += double(length);
  if (source_total == 0) source_total = 1;

  auto join = [&](std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) {
      if (i > from) out += ' ';
      out += words[i];
    }
    return out;
  };
  auto ends_clause = [](std::string_view word) {
    // The word must not be empty, or back() has nothing to read.
    const char32_t c = text_chars(word).back().c;
    return c == U'\u2026' || c == ',' || c == '.' || c == ':' || c == ';' || c == '!' || c == U'\u2014' || c == '?';
  };
  std::vector<std::string> pieces;
  std::size_t p = 0;
  double source_before = 0;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    source_before += double(lengths[i]);
    const double share = source_before / source_total;
    // Holds back one word for each of the n - 1 - i bubbles still to come, but lets this one take
    // a word if there is any. The inner min keeps the unsigned subtraction from wrapping.
    const std::size_t last = std::min(w, std::max(p + 1, w - std::min(w, n - 1 - i)));
    // Stays in force when the words have run out and the loop below doesn't run; `p` may then pass
    // `w`, which is why join gets clamped bounds.
    std::size_t cut = p + 1;
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t c = p + 1; c <= last; ++c) {
      // The distance from the ideal share, less a bonus after punctuation. For "Hello there, my
      // old friend" and lengths 12 and 8 the share is 0.6. Cutting after "my" costs |16/27 - 0.6|,
      // about 0.007; cutting after "there," costs |13/27 - 0.6| - 0.12, about -0.001, and wins.
      const double cost = std::abs(weight_before[c] / total - share) - (ends_clause(words[c - 1]) ? 0.12 : 0.0);
      // Strictly less, so the earliest of equal cuts is kept.
      if (cost < best) {
        best = cost;
        cut = c;
      }
    }
    pieces.push_back(join(std::min(p, w), std::min(cut, w)));
    p = cut;
  }
  pieces.push_back(join(std::min(p, w), w));
  return pieces;
}

Result<std::vector<std::string>> translate_texts_offline(std::span<const std::string> texts, std::string_view source,
                                                         std::string_view target,
                                                         std::span<const GlossaryTerm> glossary,
                                                         const TranslateTexts& translate, LearnedNames& names) {
  // Maps a position among the sent texts back to its position in `texts`.
  std::vector<std::size_t> selected;
  for (std::size_t i = 0; i < texts.size(); ++i)
    if (has_letter(texts[i])) selected.push_back(i);
  // With nothing to translate the translator isn't called, so a page of bare punctuation succeeds
  // even without one.
  if (selected.empty()) return std::vector<std::string>(texts.begin(), texts.end());

  // The exact code "en" turns on joining and name learning; for other sources each bubble is its
  // own group.
  const bool english = source == "en";
  std::vector<std::string_view> bubbles;
  for (std::size_t i : selected) bubbles.push_back(texts[i]);
  std::vector<std::vector<std::size_t>> groups;
  if (english) {
    groups = group_fragments(bubbles);
  } else {
    for (std::size_t i = 0; i < bubbles.size(); ++i) groups.push_back({i});
  }

  std::vector<std::string> prepared;
  std::vector<GroupMapping> mappings;
  for (const auto& group : groups) {
    std::vector<std::string_view> group_texts;
    for (std::size_t i : group) group_texts.push_back(bubbles[i]);
    auto [text, mapping] = prepare_offline_group(group_texts, glossary, english, names);
    prepared.push_back(std::move(text));
    mappings.push_back(std::move(mapping));
  }

  // All groups travel in one call, and the answers must come back in the same order.
  auto translations = TRY(translate(prepared, source, target));
  // Checked before translations are read by group index below.
  if (translations.size() != prepared.size()) return fail("translation count mismatch");
  // Learning comes before the finishing loop, so names found on this page already help its own
  // translations.
  if (english) learn_names(prepared, translations, names);

  // Starts as a copy, so texts that weren't selected come back untouched.
  std::vector<std::string> out(texts.begin(), texts.end());
  for (std::size_t g = 0; g < groups.size(); ++g) {
    // Placeholders are put back first, so learnt names inside the glossary's translations are
    // capitalised as well.
    std::string text = capitalize_learned_names(restore(std::move(translations[g]), mappings[g]), english, names);
    const auto& group = groups[g];
    if (group.size() == 1) {
      out[selected[group.front()]] = std::move(text);
      continue;
    }
    std::vector<std::size_t> lengths;
    // Measures the bubbles' own texts and not the prepared one, where placeholders and dropped
    // dots would shift the shares.
    for (std::size_t i : group) lengths.push_back(char_count(bubbles[i]));
    auto pieces = split_translation(text, lengths);
    for (std::size_t k = 0; k < group.size(); ++k) out[selected[group[k]]] = std::move(pieces[k]);
  }
  return out;
}

Result<std::vector<std::string>> translate_texts_offline(App& app, std::span<const std::string> texts,
                                                         std::string_view source, std::string_view target,
                                                         std::span<const GlossaryTerm> glossary) {
  // The worker may be null; the lambda below then answers in its place.
  auto* worker = offline_worker(app);
  auto* held = app.find_state<LearnedNames>();
  LearnedNames own;  // a host that manages none keeps the names of this call only
  return translate_texts_offline(
      texts, source, target, glossary,
      [worker](std::span<const std::string> prepared, std::string_view s,
               std::string_view t) -> Result<std::vector<std::string>> {
        if (worker) return offline_translate(prepared, s, t, *worker);
        // Without a worker, a request whose languages normalise to the same code can still be met
        // by returning its texts; any other fails.
        if (plan_model_route(s, t).empty()) return std::vector<std::string>(prepared.begin(), prepared.end());
        return fail(kOfflineNotReady);
      },
      held ? held->unlocked() : own);
}

}  // namespace pln
