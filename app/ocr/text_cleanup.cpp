/*
 * Turns a cluster of recognised lines into one box with cleaned text and lettering measures.
 * box_from_lines drives it: it rejects doubtful clusters, sorts the lines by height on the page,
 * drops a stray last word, then sends the texts through join_lines and tidy_text. The measures
 * come from the raw lines, since the cleaned text has lost its original case. The recognition
 * language decides whether words are separated by spaces and whether the English repairs run.
 */
#include "ocr/text_cleanup.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "ocr/ocr_lang.hpp"
#include "ocr/text_classes.hpp"
#include "ocr/text_helpers.hpp"

namespace pln {
namespace {

// tidy_text deletes any character that is not alphanumeric, white space or listed here. The em
// dash must stay in the set because join_lines inserts it.
constexpr std::u32string_view kKeptPunctuation =
    U".,!?'\u2019\u201c\u201d-\u2014\u2026:;()\u00a1\u00bf\u00ab\u00bb\u3002\u3001\uff01\uff1f\uff0c\uff1a\uff1b"
    U"\u300c\u300d\u300e\u300f\uff08\uff09\u301c\u30fc\u30fb\"";
constexpr std::u32string_view kSentencePunctuation = U".,!?\u2026:;\u3002\u3001\uff01\uff1f\uff0c\uff1a\uff1b";
constexpr std::u32string_view kBreakPunctuation = U".,!?\u2026:;\u2014-";
constexpr std::u32string_view kSentenceEnds = U".!?\u2026";
constexpr std::u32string_view kClosingMarks = U"\"\u201d'\u2019)";
constexpr std::u32string_view kExclamations = U"!?\u2026";
constexpr std::u32string_view kDoubtMarks = U",.\u2026?";

// Entries must be lower case, as the stem is lowered before the lookup. The array size must equal
// the number of words: a spare slot would be an empty view, and a lone "Z" would then match it and
// become "?".
constexpr std::array<std::string_view, 43> kQuestionWords{
    "why",  "you",   "what",   "who",   "where", "when", "how", "huh",   "me",    "it",       "that",
    "this", "so",    "really", "right", "okay",  "ok",   "yes", "no",    "him",   "her",      "them",
    "us",   "there", "here",   "now",   "then",  "is",   "are", "do",    "did",   "does",     "can",
    "sure", "too",   "again",  "yeah",  "eh",    "hm",   "hmm", "why'd", "isn't", "seriously"};

bool in(std::u32string_view set, char32_t c) { return set.find(c) != std::u32string_view::npos; }

bool any_in(std::u32string_view set, std::string_view text) {
  for (const auto& ch : text_chars(text))
    if (in(set, ch.c)) return true;
  return false;
}

std::vector<std::string_view> split_spaces(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    auto space = text.find(' ', start);
    // After the last space the count is huge and substr clamps it to the end. Empty pieces are
    // kept, "a  b" giving "a", "" and "b", so map_pieces restores the spacing exactly.
    pieces.push_back(text.substr(start, space - start));
    if (space == std::string_view::npos) return pieces;
    start = space + 1;
  }
}

template <class Fn>
std::string map_pieces(std::string_view text, Fn fn) {
  std::string out;
  bool first = true;
  for (std::string_view piece : split_spaces(text)) {
    if (!first) out += ' ';
    first = false;
    out += fn(piece);
  }
  return out;
}

std::string join_with_spaces(std::span<const std::string> texts) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) out += ' ';
    out += texts[i];
  }
  return out;
}

std::vector<std::string> texts_of(const std::vector<OcrLine>& lines, std::size_t count) {
  std::vector<std::string> texts;
  // count must not exceed lines.size(); drop_stray_last_line passes one less to leave out the last
  // line.
  for (std::size_t i = 0; i < count; ++i) texts.push_back(lines[i].text);
  return texts;
}

// "WHYZ!" → "WHY?!": a capital Z where the engine misread a question mark after a question word.
std::string repair_question_mark(std::string_view piece) {
  std::string_view core = trim_sentence_end(piece);
  // The marks cut off here are put back behind the new "?". For "WHYZ!" the core is "WHYZ", the
  // stem "WHY" and the suffix "!".
  std::string_view suffix = piece.substr(core.size());
  if (core.empty() || !(core.back() == 'Z' || core.back() == 'z')) return std::string(piece);
  std::string_view stem = core.substr(0, core.size() - 1);
  std::string lower = unicode_lower(stem);
  // Only a whole-word match is repaired, so "JAZZ" with the stem "JAZ" stays as it is.
  if (std::find(kQuestionWords.begin(), kQuestionWords.end(), lower) == kQuestionWords.end()) return std::string(piece);
  return std::string(stem) + "?" + std::string(suffix);
}

// Lower case except the first letter of every sentence.
std::string sentence_case(std::string_view text) {
  std::string out;
  bool sentence_start = true;
  // Iterating over characters of a temporary string works because TextChar holds values and
  // offsets, not pointers into the text.
  for (const auto& ch : text_chars(unicode_lower(text))) {
    if (sentence_start && is_letter(ch.c)) {
      out += unicode_upper(ch.c);
      sentence_start = false;
    } else {
      append_utf8(out, ch.c);
      // The flag stays set across spaces and quotes until a letter comes: "WAIT... \"NO\"" becomes
      // "Wait... \"No\"".
      if (in(kSentenceEnds, ch.c)) sentence_start = true;
    }
  }
  return out;
}

// The pronoun I, which sentence case lowered.
std::string repair_pronoun(std::string_view piece) {
  std::string_view core = trim_to_word_alt(piece);
  std::string out(piece);
  // What was trimmed before the core is not alphanumeric, so the first "i" in the piece is the
  // pronoun itself. "i'm" and "i'll" match, "it" does not.
  if (core == "i" || core.starts_with("i'") || core.starts_with("i\u2019")) out[out.find('i')] = 'I';
  return out;
}

std::size_t non_white_chars(std::string_view text) {
  std::size_t n = 0;
  for (const auto& ch : text_chars(text)) n += !is_white_space(ch.c);
  return n;
}

double median(std::vector<double> values) {
  std::stable_sort(values.begin(), values.end(), total_less);
  // Takes the upper of the two middle values when the count is even: 1, 2, 3, 4 gives 3. The list
  // must not be empty.
  return values[values.size() / 2];
}

}  // namespace

std::string_view trim_sentence_end(std::string_view text) {
  while (true) {
    if (text.ends_with('.') || text.ends_with('!'))
      text.remove_suffix(1);
    else if (text.ends_with("\u2026"))
      text.remove_suffix(3);
    else
      return text;
  }
}

bool is_dash_break(std::string_view previous, std::string_view next) {
  auto next_chars = text_chars(next);
  // A next line that starts with the word I, as in "I" or "I'M", cannot continue a broken word.
  // "IT" fails because its second character is a letter.
  if (!next_chars.empty() && next_chars[0].c == 'I' && (next_chars.size() == 1 || !is_letter(next_chars[1].c)))
    return true;
  // With a lower-case letter in the text so far, a capital marks a new start: "wait-" then "No" is
  // a dash, "some-" then "thing" is one word. In all capitals case tells nothing, so the hyphen
  // counts as a word break.
  for (const auto& ch : text_chars(previous))
    if (is_lower_letter(ch.c)) return !next_chars.empty() && is_upper_letter(next_chars[0].c);
  return false;
}

std::string join_lines(std::span<const std::string> texts) {
  std::string out;
  if (ocr_lang_is_cjk()) {
    // These scripts put no space between words, so the lines are joined directly.
    for (const auto& text : texts) out += trim_white_space(text);
    return out;
  }
  for (const auto& text : texts) {
    std::string_view t = trim_white_space(text);
    // Skipping blank lines avoids double spaces and guarantees that t_chars[0] exists below.
    if (t.empty()) continue;
    auto t_chars = text_chars(t);
    bool all_exclamations =
        std::all_of(t_chars.begin(), t_chars.end(), [](const TextChar& ch) { return in(kExclamations, ch.c); });
    std::string_view result = out;
    // "--" is left alone as a dash already written out, and a hyphen before a digit or a mark is
    // not a broken word.
    if (result.ends_with('-') && (result == "-" || !result.ends_with("--")) && is_letter(t_chars[0].c)) {
      // Must run before pop_back, since result is a view of out and still counts the hyphen.
      // "SOME-" and "THING" give "SOMETHING"; "wait-" and "No" give "wait", an em dash, a space
      // and "No".
      bool dash = is_dash_break(result, t);
      out.pop_back();
      if (dash) out += "\u2014 ";
      out += t;
    } else if (all_exclamations) {
      // Marks read as a line of their own attach without a space: "WHAT" and "?!" give "WHAT?!".
      out += t;
    } else {
      if (!out.empty()) out += ' ';
      out += t;
    }
  }
  return out;
}

// The lines must already be in reading order, because only the last one is judged. "I'M DONE."
// followed by "CRASH" loses "CRASH"; "CRASH!" stays, as its mark suggests speech.
void drop_stray_last_line(std::vector<OcrLine>& lines) {
  if (lines.size() < 2 || ocr_lang_is_cjk()) return;
  const std::string& last = lines.back().text;
  if (split_words(last).size() != 1 || any_in(kBreakPunctuation, last)) return;
  // Closing quotes and brackets are stripped so that DONE." still counts as a finished sentence.
  auto chars = to_u32(join_lines(texts_of(lines, lines.size() - 1)));
  while (!chars.empty() && in(kClosingMarks, chars.back())) chars.pop_back();
  if (!chars.empty() && in(kSentenceEnds, chars.back())) lines.pop_back();
}

std::string tidy_text(std::string_view text) {
  // The repair comes before sentence case so that the new "?" starts a sentence: "WHYZ YOU" ends
  // as "Why? You".
  std::string repaired = ocr_lang_is_english() ? map_pieces(text, repair_question_mark) : std::string(text);
  std::string filtered;
  for (const auto& ch : text_chars(repaired))
    if (is_alphanumeric(ch.c) || is_white_space(ch.c) || in(kKeptPunctuation, ch.c)) append_utf8(filtered, ch.c);
  std::string spaced;
  // Runs after the filter because a deleted symbol leaves its spaces behind; splitting and
  // rejoining reduces each gap to one space.
  for (std::string_view word : split_words(filtered)) {
    if (!spaced.empty()) spaced += ' ';
    spaced += word;
  }
  std::size_t letters = 0, upper = 0;
  for (const auto& ch : text_chars(spaced)) {
    letters += is_letter(ch.c);
    upper += is_upper_letter(ch.c);
  }
  // An empty result makes box_from_lines reject the cluster.
  if (letters < 2) return {};
  // At least 70% capitals counts as lettering in capitals: with 10 letters, 7 capitals are recased
  // and 6 are not. Text in a script without case has no capitals and returns here.
  if (10 * upper < 7 * letters) return spaced;
  std::string cased = sentence_case(spaced);
  return ocr_lang_is_english() ? map_pieces(cased, repair_pronoun) : cased;
}

bool is_fragment(std::string_view text) {
  if (any_in(kSentencePunctuation, text)) return false;
  // Words cannot be counted without spaces, so CJK text is measured in characters. Both limits are
  // three, and empty text is a fragment.
  if (!ocr_lang_is_cjk()) return split_words(text).size() < 3;
  std::size_t alphanumerics = 0;
  for (const auto& ch : text_chars(text)) alphanumerics += is_alphanumeric(ch.c);
  return alphanumerics < 3;
}

std::optional<OcrBox> box_from_lines(std::vector<OcrLine> lines, bool upper) {
  if (lines.empty()) return std::nullopt;
  if (upper) {
    std::string joined = join_with_spaces(texts_of(lines, lines.size()));
    // Lower-case text on a capitals page survives only with one of the doubt marks and a
    // confidence of at least 0.75 on each line. The negated comparison makes a NaN confidence
    // count as weak.
    bool weak = !any_in(kDoubtMarks, joined) ||
                std::any_of(lines.begin(), lines.end(), [](const OcrLine& l) { return !(l.confidence >= 0.75f); });
    if (weak && mostly_lowercase(joined)) return std::nullopt;
  }
  if (lines.size() >= 2) {
    // Sorting comes first because the stray-word check looks at the bottom line; lines with equal
    // y keep their order.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const OcrLine& a, const OcrLine& b) { return total_less(a.y, b.y); });
    drop_stray_last_line(lines);
  }
  OcrBox box;
  // NaN stands for "no value yet", which relies on min_number and max_number returning the other
  // operand. The loop runs after the stray line is gone, so that line does not stretch the box.
  double left = NAN, top = NAN, right = NAN, bottom = NAN;
  for (const auto& line : lines) {
    left = min_number(left, line.x);
    top = min_number(top, line.y);
    right = max_number(right, line.x + line.w);
    bottom = max_number(bottom, line.y + line.h);
  }
  box.x = left;
  box.y = top;
  box.w = right - left;
  box.h = bottom - top;
  auto texts = texts_of(lines, lines.size());
  box.text = tidy_text(join_lines(texts));
  if (box.text.empty()) return std::nullopt;
  std::vector<double> heights, pitches;
  for (const auto& line : lines) {
    heights.push_back(line.h);
    std::size_t chars = non_white_chars(line.text);
    // Pitch is the mean character width over the line height: 10 characters in a width of 0.3 at
    // height 0.05 give 0.6. Lines under three characters are left out, and the height check
    // prevents division by zero.
    if (chars >= 3 && line.h > 0) pitches.push_back(line.w / double(chars) / line.h);
  }
  box.line_h = median(std::move(heights));
  std::string recognised = join_with_spaces(texts);
  // Reads the raw texts because box.text may already be in sentence case. Scripts without case
  // also give true once there are two letters.
  box.caps = count_letters(recognised) >= 2 && !mostly_lowercase(recognised);
  box.pitch = pitches.empty() ? 0 : median(std::move(pitches));
  return box;
}

}  // namespace pln
