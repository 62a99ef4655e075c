// Tests on recognised bubble texts that the offline page path asks before it translates: which bubbles
// hold words at all, where a name stands as a whole word, and whether an English sentence runs on from
// one bubble into a later one.
#pragma once
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace pln {

// The 43 words that, opening a bubble, carry on the sentence of the one before.
std::span<const std::string_view> continuation_words();

// At least one letter (Unicode Alphabetic); digits, punctuation and symbols are not.
bool has_letter(std::string_view text);

// Whether `word` (lower-case) stands in `lowered` at byte `pos` with no letter or digit of `text` just
// before or just after it. `lowered` is `text` lower-cased and of its byte length; `pos` is a character
// boundary of `text`. A match that would end inside a character of `text` does not count.
bool whole_word_at(std::string_view text, std::string_view lowered, std::size_t pos, std::string_view word);

// The text without leading spaces, opening parentheses and opening quotation marks.
std::string_view strip_opening(std::string_view text);
// Its leading run of letters (and ASCII apostrophes when asked), lower-cased.
std::string first_word(std::string_view text, bool with_apostrophes);
// Begins with "..." or "…".
bool opens_with_ellipsis(std::string_view text);
// Its first character is lower-case.
bool opens_lower(std::string_view text);

// Whether the sentence of `prev` runs on into `next` (English bubbles).
bool continues_sentence(std::string_view prev, std::string_view next);

}  // namespace pln
