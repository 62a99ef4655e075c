/*
 * Carries text to the model's token ids and samples to WAV. segment_text separates words from
 * punctuation, so that espeak-ng is given only words; rewrite_phonemes turns its output into the
 * model's symbols, and the caller joins the pieces with their punctuation. The joined string then
 * goes through keep_vocabulary_symbols, chunk_symbols and phoneme_token_ids, in that order. The
 * only shared state is constant tables, built on first use, which C++ makes sound even when
 * several threads phonemise at once.
 */
#include "media/kokoro_text.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "core/unicode_space.hpp"
#include "core/utf8.hpp"
#include "core/wav.hpp"

namespace pln {
namespace {

// The lead byte tells the length and each later byte carries six bits: ʤ, U+02A4, becomes CA A4.
// The caller must pass a valid code point, as nothing is checked here.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string encode(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

// The model's published vocabulary: symbol → token id (0 is the pad).
const std::unordered_map<char32_t, std::int64_t>& symbol_ids() {
  static const std::unordered_map<char32_t, std::int64_t> ids = [] {
    const std::pair<std::int64_t, char32_t> rows[] = {
        {1, U';'},   {2, U':'},   {3, U','},   {4, U'.'},   {5, U'!'},    {6, U'?'},   {9, U'—'},       {10, U'…'},
        {11, U'"'},  {12, U'('},  {13, U')'},  {14, U'“'},  {15, U'”'},   {16, U' '},  {17, U'\u0303'}, {18, U'ʣ'},
        {19, U'ʥ'},  {20, U'ʦ'},  {21, U'ʨ'},  {22, U'ᵝ'},  {23, U'ꭧ'}, {24, U'A'},  {25, U'I'},      {31, U'O'},
        {33, U'Q'},  {35, U'S'},  {36, U'T'},  {39, U'W'},  {41, U'Y'},   {42, U'ᵊ'},  {43, U'a'},      {44, U'b'},
        {45, U'c'},  {46, U'd'},  {47, U'e'},  {48, U'f'},  {50, U'h'},   {51, U'i'},  {52, U'j'},      {53, U'k'},
        {54, U'l'},  {55, U'm'},  {56, U'n'},  {57, U'o'},  {58, U'p'},   {59, U'q'},  {60, U'r'},      {61, U's'},
        {62, U't'},  {63, U'u'},  {64, U'v'},  {65, U'w'},  {66, U'x'},   {67, U'y'},  {68, U'z'},      {69, U'ɑ'},
        {70, U'ɐ'},  {71, U'ɒ'},  {72, U'æ'},  {75, U'β'},  {76, U'ɔ'},   {77, U'ɕ'},  {78, U'ç'},      {80, U'ɖ'},
        {81, U'ð'},  {82, U'ʤ'},  {83, U'ə'},  {85, U'ɚ'},  {86, U'ɛ'},   {87, U'ɜ'},  {90, U'ɟ'},      {92, U'ɡ'},
        {99, U'ɥ'},  {101, U'ɨ'}, {102, U'ɪ'}, {103, U'ʝ'}, {110, U'ɯ'},  {111, U'ɰ'}, {112, U'ŋ'},     {113, U'ɳ'},
        {114, U'ɲ'}, {115, U'ɴ'}, {116, U'ø'}, {118, U'ɸ'}, {119, U'θ'},  {120, U'œ'}, {123, U'ɹ'},     {125, U'ɾ'},
        {126, U'ɻ'}, {128, U'ʁ'}, {129, U'ɽ'}, {130, U'ʂ'}, {131, U'ʃ'},  {132, U'ʈ'}, {133, U'ʧ'},     {135, U'ʊ'},
        {136, U'ʋ'}, {138, U'ʌ'}, {139, U'ɣ'}, {140, U'ɤ'}, {142, U'χ'},  {143, U'ʎ'}, {147, U'ʒ'},     {148, U'ʔ'},
        {156, U'ˈ'}, {157, U'ˌ'}, {158, U'ː'}, {162, U'ʰ'}, {164, U'ʲ'},  {169, U'↓'}, {171, U'→'},     {172, U'↗'},
        {173, U'↘'}, {177, U'ᵻ'},
    };
    std::unordered_map<char32_t, std::int64_t> m;
    for (auto [id, c] : rows) m.emplace(c, id);
    return m;
  }();
  return ids;
}

// Each of these has a token id, so punctuation kept here also survives keep_vocabulary_symbols.
bool kept_punctuation(char32_t c) {
  return std::u32string_view(U"!\"(),.:;?—“”…").find(c) != std::u32string_view::npos;
}

// The en dash and the angle quotes have no token id, so they take the form of a mark that has one.
// This must run before kept_punctuation, which doesn't know them.
char32_t punctuation_form(char32_t c) {
  switch (c) {
    case U'–': return U'—';
    case U'«': return U'“';
    case U'»': return U'”';
    default: return c;
  }
}

bool is_space(char32_t c) { return is_unicode_white_space(c); }

// Runs of white space as one space, trimmed.
std::u32string collapse_space(std::u32string_view text) {
  std::u32string out;
  bool pending = false;
  for (char32_t c : text) {
    if (is_space(c)) {
      // A space is only owed here and is written before the next visible character, so leading and
      // trailing space never appears: "  a \n b " gives "a b".
      pending = !out.empty();
      continue;
    }
    if (pending) out.push_back(U' ');
    pending = false;
    out.push_back(c);
  }
  return out;
}

// The search resumes after the inserted text, so a replacement that contains its own pattern can't
// loop. An empty pattern would match everywhere without end, hence the early return.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// Tied pairs become single symbols that have ids of their own: "t^ʃ" becomes "ʧ", id 133.
const Replacements& tie_table() {
  static const Replacements t{{"a^ɪ", "I"}, {"a^ʊ", "W"}, {"d^z", "ʣ"}, {"d^ʒ", "ʤ"}, {"e^ɪ", "A"}, {"o^ʊ", "O"},
                              {"s^s", "S"}, {"t^s", "ʦ"}, {"t^ʃ", "ʧ"}, {"ɔ^ɪ", "Y"}, {"ə^ʊ", "Q"}};
  return t;
}

// The row order matters only between patterns of equal length, as the table is applied longest
// first. "e^ɪ" must go before the bare "e", or it would end up as "A^ɪ".
const Replacements& english_table() {
  static const Replacements t{{"ʔˌn\u0329", "ʔn"}, {"ʔn\u0329", "ʔn"}, {"a^ɪ", "I"}, {"a^ʊ", "W"},  {"d^ʒ", "ʤ"},
                              {"e^ɪ", "A"},        {"t^ʃ", "ʧ"},       {"ɔ^ɪ", "Y"}, {"ə^l", "ᵊl"}, {"ʲo", "jo"},
                              {"ʲə", "jə"},        {"e", "A"},         {"ʲ", ""},    {"ɚ", "əɹ"},   {"r", "ɹ"},
                              {"x", "k"},          {"ç", "k"},         {"ɐ", "ə"},   {"ɬ", "l"},    {"\u0303", ""}};
  return t;
}

}  // namespace

std::size_t count_characters(std::string_view text) { return code_points(text).size(); }

std::optional<KokoroLanguage> kokoro_language(std::string_view voice) {
  if (voice.empty()) return std::nullopt;
  switch (voice[0]) {
    case 'a': return KokoroLanguage{"en-us", true, false};
    case 'b': return KokoroLanguage{"en-gb", true, true};
    case 'e': return KokoroLanguage{"es"};
    case 'f': return KokoroLanguage{"fr-fr"};
    case 'h': return KokoroLanguage{"hi"};
    case 'i': return KokoroLanguage{"it"};
    case 'p': return KokoroLanguage{"pt-br"};
    default: return std::nullopt;
  }
}

// A segment is text followed by its punctuation: "Hi... you" gives "Hi" with "…", then " you" with
// none. The list starts with one empty segment, so the result is never empty and back() is valid
// throughout.
std::vector<TextSegment> segment_text(std::string_view text) {
  std::string whole(text);
  replace_all(whole, "...", "…");
  std::vector<TextSegment> out(1);
  for (char32_t c : code_points(whole)) {
    TextSegment& cur = out.back();
    char32_t p = punctuation_form(c);
    if (kept_punctuation(p)) {
      append_utf8(cur.punctuation, p);
    } else if (c == U'¡' || c == U'¿') {
      // The opening Spanish marks are dropped but still end a segment that holds something: "Hola
      // ¿qué" gives "Hola " and "qué".
      if (!trim_unicode_space(cur.text).empty() || !cur.punctuation.empty()) out.emplace_back();
    } else if (cur.punctuation.empty()) {
      append_utf8(cur.text, c);
    } else {
      TextSegment next;
      append_utf8(next.text, c);
      out.push_back(std::move(next));
    }
  }
  return out;
}

bool has_letter_or_digit(std::string_view text) {
  for (char32_t c : code_points(text))
    if (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_N_MASK)) return true;
  return false;
}

// The table is taken by value, so sorting leaves the shared one alone. Rows are applied one after
// another over the whole text, and a later row sees what earlier rows wrote.
std::string apply_replacements(std::string_view text, Replacements table, ReplaceOrder order) {
  if (order == ReplaceOrder::ByteOrder)
    std::stable_sort(table.begin(), table.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  else
    std::stable_sort(table.begin(), table.end(), [](const auto& a, const auto& b) {
      // Length is in characters, not bytes: "ɚ" is two bytes but ranks with "e".
      return count_characters(a.first) > count_characters(b.first);
    });
  std::string out(text);
  for (const auto& [from, to] : table) replace_all(out, from, to);
  return out;
}

std::string rewrite_phonemes(std::string_view espeak_output, const KokoroLanguage& lang) {
  // Line breaks in the program's output turn into single spaces, and invalid UTF-8 is made valid
  // before decoding.
  std::string ps = encode(collapse_space(code_points(lossy_utf8(espeak_output))));
  if (!lang.english) {
    ps = apply_replacements(ps, tie_table(), ReplaceOrder::ByteOrder);
    std::erase(ps, '-');
    std::erase(ps, '^');
    return ps;
  }
  ps = apply_replacements(ps, english_table(), ReplaceOrder::LongestFirstStable);
  // A syllabic mark after a sound: a schwa before it instead.
  std::u32string chars = code_points(ps), marked;
  // For "tl" with the mark U+0329 after the l, the result is "tᵊl". A mark at the start or after a
  // space is dropped and adds no schwa.
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (chars[i] == U'\u0329') continue;
    if (i + 1 < chars.size() && chars[i + 1] == U'\u0329' && !is_space(chars[i])) marked.push_back(U'ᵊ');
    marked.push_back(chars[i]);
  }
  ps = encode(marked);
  if (lang.british) {
    replace_all(ps, "e^ə", "ɛː");
    replace_all(ps, "iə", "ɪə");
    replace_all(ps, "ə^ʊ", "Q");
  } else {
    replace_all(ps, "o^ʊ", "O");
    // This comes before the shorter pattern below, which would turn "ɜːɹ" into "ɜɹɹ". Length marks
    // go last, since both patterns need them.
    replace_all(ps, "ɜːɹ", "ɜɹ");
    replace_all(ps, "ɜː", "ɜɹ");
    replace_all(ps, "ɪə", "iə");
    replace_all(ps, "ː", "");
  }
  // Must follow the American "o^ʊ" rule, which would no longer match once the o had changed.
  replace_all(ps, "o", "ɔ");
  replace_all(ps, "ɾ", "T");
  replace_all(ps, "ʔ", "t");
  // The ties go last because the rules above match on them.
  std::erase(ps, '^');
  return ps;
}

std::string keep_vocabulary_symbols(std::string_view text) {
  const auto& ids = symbol_ids();
  std::u32string kept;
  for (char32_t c : code_points(text))
    if (ids.contains(c)) kept.push_back(c);
  // Dropping a symbol between two spaces leaves a double space, so space is collapsed again.
  return encode(collapse_space(kept));
}

// A pad goes at each end: "a" gives 0, 43, 0, and an empty string gives 0, 0. Characters outside
// the vocabulary are skipped.
std::vector<std::int64_t> phoneme_token_ids(std::string_view symbols) {
  const auto& ids = symbol_ids();
  std::vector<std::int64_t> out{0};
  for (char32_t c : code_points(symbols))
    if (auto it = ids.find(c); it != ids.end()) out.push_back(it->second);
  out.push_back(0);
  return out;
}

// Splits at 400 characters, not bytes, so a chunk has at most 402 ids with its pads. The cut falls
// after the last punctuation in the window, else after the last space, else at the full 400. For
// 450 characters with the last full stop at index 379, the pieces are 380 and 70 long.
std::vector<std::string> chunk_symbols(std::string_view symbols) {
  constexpr std::size_t kWindow = 400;
  const std::u32string all = code_points(symbols);
  std::vector<std::u32string> pieces;
  std::size_t at = 0;
  while (all.size() - at > kWindow) {
    std::u32string_view window(all.data() + at, kWindow);
    std::size_t cut = window.find_last_of(U"!,.:;?—…");
    if (cut == std::u32string_view::npos) cut = window.find_last_of(U' ');
    // At least one character is taken, so the loop always moves on and never passes the end.
    std::size_t take = cut == std::u32string_view::npos ? kWindow : cut + 1;
    pieces.emplace_back(window.substr(0, take));
    at += take;
  }
  pieces.emplace_back(all.substr(at));
  std::vector<std::string> out;
  for (const auto& p : pieces) {
    std::string chunk(trim_unicode_space(encode(p)));
    if (!chunk.empty()) out.push_back(std::move(chunk));
  }
  return out;
}

std::string encode_wav(std::span<const float> samples) {
  std::vector<std::int16_t> pcm;
  pcm.reserve(samples.size());
  for (float s : samples) {
    // Clamping would let NaN through, and converting it to an integer is undefined, so it becomes
    // silence.
    if (std::isnan(s)) {
      pcm.push_back(0);
      continue;
    }
    float c = std::clamp(s, -1.0f, 1.0f);
    // Rounds toward zero: 0.5 gives 16383 from 16383.5. Full scale is symmetric, so -1.0 gives
    // -32767 and -32768 never occurs.
    pcm.push_back(static_cast<std::int16_t>(std::trunc(c * 32767.0f)));
  }
  return wav_pcm16(pcm, kKokoroSampleRate);
}

}  // namespace pln
