// The text side of the voice package's synthesis: the phonemiser language of a voice, the text cut into
// segments at punctuation, espeak-ng's phonemes rewritten into the model's symbols, the symbols cut into
// chunks and numbered, and the samples wrapped as a WAV file. Pure rules; nothing here starts a program.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pln {

struct KokoroLanguage {
  std::string espeak_voice;  // "en-us", "fr-fr", …
  bool english = false;
  bool british = false;
};

// By the voice's first letter; none for another letter or an empty name.
std::optional<KokoroLanguage> kokoro_language(std::string_view voice);

struct TextSegment {
  std::string text;
  std::string punctuation;
  bool operator==(const TextSegment&) const = default;
};

// "..." read as "…", then the text cut character by character into runs of text each ended by its
// punctuation; ¡ and ¿ are dropped.
std::vector<TextSegment> segment_text(std::string_view text);

// Whether the text holds a Unicode letter or number: only then is it phonemised.
bool has_letter_or_digit(std::string_view text);

using Replacements = std::vector<std::pair<std::string, std::string>>;
enum class ReplaceOrder {
  ByteOrder,           // ascending byte order of "from"
  LongestFirstStable,  // by the number of characters of "from", longest first, ties as listed
};
// Every pair applied to the whole text in turn, in the table's order after sorting by `order`.
std::string apply_replacements(std::string_view text, Replacements table, ReplaceOrder order);

// espeak-ng's output for one segment as the model's phonemes.
std::string rewrite_phonemes(std::string_view espeak_output, const KokoroLanguage& lang);

// Only characters of the model's symbol table; white space runs as one space, trimmed.
std::string keep_vocabulary_symbols(std::string_view text);

// 0, each symbol's id, 0; a character outside the table is skipped.
std::vector<std::int64_t> phoneme_token_ids(std::string_view symbols);

// At most 400 characters each, cut after the last sentence mark, else the last space, of each window.
std::vector<std::string> chunk_symbols(std::string_view symbols);

// The style row for a chunk of n symbols in a file of `rows` rows (rows > 0).
inline std::size_t style_row(std::size_t n, std::size_t rows) { return n < rows - 1 ? n : rows - 1; }

inline constexpr std::uint32_t kKokoroSampleRate = 24000;
// A 44-byte header and the samples as 16-bit PCM at 24000 Hz: clamped to -1..1, times 32767, truncated; NaN 0.
std::string encode_wav(std::span<const float> samples);

// The number of Unicode scalar values of UTF-8 text.
std::size_t count_characters(std::string_view text);

}  // namespace pln
