/*
 * Decides from plain text alone whether two speech bubbles hold one English sentence, and offers
 * the smaller text tests that this needs. continues_sentence trims closing marks from the end of
 * the first bubble and opening marks from the start of the second, then weighs the punctuation,
 * the last word and the first word in that order. Text is walked as decoded characters that carry
 * their byte offsets, so each cut falls between characters. Nothing is kept between calls apart
 * from the constant word lists.
 */
#include "engines/offline_mt/bubble_text.hpp"

#include <algorithm>
#include <array>

#include "ocr/text_classes.hpp"

namespace pln {
namespace {

// Entries are lower-case because they are compared with lower-cased words. The array size must
// equal the number of entries: a spare slot would be an empty string, which would match the empty
// word that first_word returns for a bubble opening with a digit.
constexpr std::array<std::string_view, 43> kContinuationWords = {
    "than",   "and",    "but",      "or",   "nor",  "so",      "because", "cause", "to",    "that",    "which",
    "who",    "whom",   "whose",    "if",   "when", "while",   "with",    "of",    "for",   "like",    "as",
    "until",  "unless", "about",    "from", "in",   "on",      "at",      "by",    "into",  "without", "after",
    "before", "though", "although", "even", "then", "instead", "rather",  "since", "where", "whether"};

// Words that cannot end a sentence.
constexpr std::array<std::string_view, 56> kDanglingWords = {
    "the",   "a",     "an",     "of",  "for",  "to",      "and",    "but",  "or",  "with",    "my",    "your",
    "his",   "her",   "their",  "our", "its",  "than",    "at",     "in",   "on",  "by",      "from",  "into",
    "about", "is",    "are",    "was", "were", "be",      "been",   "am",   "if",  "because", "that",  "this",
    "these", "those", "so",     "as",  "like", "very",    "really", "just", "not", "can't",   "won't", "don't",
    "i",     "we",    "you're", "i'm", "it's", "there's", "gonna",  "wanna"};

// Words that, after a bubble trailing off in an ellipsis, show that the sentence goes on.
constexpr std::array<std::string_view, 28> kAfterEllipsisWords = {
    "than",    "that", "which",   "who",     "whom",   "whose",   "to",   "of",    "for", "with",
    "because", "like", "as",      "until",   "unless", "from",    "into", "about", "in",  "on",
    "at",      "by",   "without", "instead", "rather", "whether", "and",  "or"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

bool ends_with_ellipsis(std::string_view text) { return text.ends_with("...") || text.ends_with("\u2026"); }

bool is_closing(char32_t c) {
  return c == ' ' || c == '"' || c == '\'' || c == ')' || c == U'\u201D' || c == U'\u2019';
}
bool is_opening(char32_t c) {
  return c == ' ' || c == '(' || c == '"' || c == '\'' || c == U'\u2018' || c == U'\u201C';
}

bool is_continuation_byte(char b) { return (static_cast<unsigned char>(b) & 0xC0) == 0x80; }

// The character that starts at byte `offset`.
char32_t char_at(std::string_view text, std::size_t offset) { return text_chars(text.substr(offset, 4)).front().c; }

}  // namespace

std::span<const std::string_view> continuation_words() { return kContinuationWords; }

bool has_letter(std::string_view text) {
  const auto chars = text_chars(text);
  return std::any_of(chars.begin(), chars.end(), [](const TextChar& ch) { return is_letter(ch.c); });
}

bool whole_word_at(std::string_view text, std::string_view lowered, std::size_t pos, std::string_view word) {
  // The size test comes first because substr throws when its start is past the end.
  if (pos > lowered.size() || !lowered.substr(pos).starts_with(word)) return false;
  const std::size_t end = pos + word.size();
  if (end > text.size()) return false;
  if (end < text.size()) {
    if (is_continuation_byte(text[end])) return false;  // the match would end inside a character
    if (is_alphanumeric(char_at(text, end))) return false;
  }
  if (pos == 0) return true;
  // Steps back over at most three continuation bytes to the lead byte of the character before the
  // match. For a two-byte letter before pos 5, start goes from 4 to 3, and the whole letter is
  // then tested.
  std::size_t start = pos - 1;
  while (start > 0 && pos - start < 4 && is_continuation_byte(text[start])) --start;
  return !is_alphanumeric(char_at(text, start));
}

std::string_view strip_opening(std::string_view text) {
  for (const auto& ch : text_chars(text))
    if (!is_opening(ch.c)) return text.substr(ch.offset);
  return text.substr(text.size());
}

// The run ends at the first other character, so "It's fine" gives "it's" with apostrophes and "it"
// without. A text that opens with a digit gives an empty string.
std::string first_word(std::string_view text, bool with_apostrophes) {
  std::size_t end = 0;
  for (const auto& ch : text_chars(text)) {
    if (!is_letter(ch.c) && !(with_apostrophes && ch.c == '\'')) break;
    end = ch.offset + ch.size;
  }
  return unicode_lower(text.substr(0, end));
}

bool opens_with_ellipsis(std::string_view text) { return text.starts_with("...") || text.starts_with("\u2026"); }

bool opens_lower(std::string_view text) {
  const auto chars = text_chars(text.substr(0, 4));
  return !chars.empty() && is_lower_letter(chars.front().c);
}

bool continues_sentence(std::string_view prev, std::string_view next) {
  const auto prev_chars = text_chars(prev);
  std::size_t kept = prev_chars.size();
  while (kept > 0 && is_closing(prev_chars[kept - 1].c)) --kept;
  const std::string_view p = prev.substr(0, kept == 0 ? 0 : prev_chars[kept - 1].offset + prev_chars[kept - 1].size);
  const std::string_view n = strip_opening(next);
  const std::string w = first_word(n, true);
  const bool runs_on = opens_with_ellipsis(n) || opens_lower(n);
  if (ends_with_ellipsis(p)) return runs_on || listed(kAfterEllipsisWords, w);
  if (kept > 0) {
    const char32_t last = prev_chars[kept - 1].c;
    // A full stop wins over whatever follows, even a lower-case opening.
    if (last == '.' || last == '!' || last == '?') return false;
    if (last == U'\u2014' || last == ',' || last == '-' || last == ':' || last == ';') return true;
  }
  // The last word keeps only its letters and ASCII apostrophes.
  const std::size_t space = p.rfind(' ');
  std::string last_word;
  for (const auto& ch : text_chars(space == std::string_view::npos ? p : p.substr(space + 1)))
    if (is_letter(ch.c) || ch.c == '\'') append_utf8(last_word, ch.c);
  if (listed(kDanglingWords, unicode_lower(last_word))) return true;
  return runs_on || listed(kContinuationWords, w);
}

}  // namespace pln
