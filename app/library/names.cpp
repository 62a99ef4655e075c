/*
 * Reads meaning out of file and folder names: extensions, chapter and volume numbers, comparison
 * keys, slugs and the names of output folders. Path helpers first reduce a path to the bytes of
 * its last component, then check or lower-case them. The number readers build on first_number and
 * parse_decimal, with volume markers tried before plain numbers. Nothing here touches the disk or
 * keeps state, and a name that yields nothing gives an empty value rather than an error.
 */
#include "library/names.hpp"

#include <fmt/format.h>
#include <charconv>
#include <limits>

#include "core/ascii.hpp"
#include "core/utf8.hpp"
#include "platform/text_case.hpp"

namespace pln {
namespace {

template <class Set>
bool in_set(std::string_view s, const Set& set) {
  return std::ranges::find(set, s) != std::ranges::end(set);
}
bool is_one_of(std::string_view s, std::initializer_list<std::string_view> set) { return in_set(s, set); }

// A run of digits with at most one "."; digits so many that the value leaves the double range read
// as infinity (or zero for a vanishing fraction), as a decimal parser with correct rounding would.
std::optional<double> parse_decimal(std::string_view run) {
  // "1.2.3" is refused outright, not read as 1.2.
  if (std::count(run.begin(), run.end(), '.') > 1) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(run.data(), run.data() + run.size(), value, std::chars_format::fixed);
  if (ec == std::errc::result_out_of_range) {
    // The error code doesn't tell too large from too small, so the whole part decides: 400 nines
    // give infinity, while "0." with 400 zeros and a 1 gives zero.
    auto whole = run.substr(0, run.find('.'));
    bool large = whole.find_first_not_of('0') != std::string_view::npos;
    return large ? std::numeric_limits<double>::infinity() : 0.0;
  }
  if (ec != std::errc() || end != run.data() + run.size()) return std::nullopt;
  return value;
}

// Length of a Unicode White_Space character at the start (forward) or end (backward) of s, else 0.
std::size_t white_space_at(std::string_view s, bool at_end) {
  static constexpr std::string_view kMulti[] = {
      "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
      "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
      "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  if (s.empty()) return 0;
  char c = at_end ? s.back() : s.front();
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  for (auto w : kMulti) {
    if (at_end ? s.ends_with(w) : s.starts_with(w)) return w.size();
  }
  return 0;
}

// Only ASCII letters are lowered, though the trimming knows Unicode spaces.
std::string trimmed_lower(std::string_view s) {
  while (std::size_t n = white_space_at(s, false)) s.remove_prefix(n);
  while (std::size_t n = white_space_at(s, true)) s.remove_suffix(n);
  return ascii_lower(s);
}

}  // namespace

bool is_image_extension(std::string_view ext) {
  return is_one_of(ext, {"jpg", "jpeg", "png", "webp", "gif", "avif", "bmp"});
}
bool is_chapter_archive_extension(std::string_view ext) { return in_set(ext, kChapterArchiveExtensions); }
bool is_volume_file_extension(std::string_view ext) { return in_set(ext, kVolumeExtensions); }

// Expects the extension lower-cased and without its dot, as listed_extension gives it; an unknown
// one gives an empty label.
std::string_view format_label(std::string_view ext) {
  if (ext == "cbz") return "CBZ";
  if (ext == "cbr") return "CBR";
  if (ext == "epub") return "EPUB";
  if (ext == "pdf") return "PDF";
  return {};
}

std::string file_name_bytes(const std::filesystem::path& path) {
  // The last component proper: trailing separators and "." components name the folder before them.
  std::filesystem::path p = path;
  // "/a/b/./" becomes "/a/b/.", then "/a/b", and so yields "b".
  while (!p.empty() && p.has_relative_path() && (p.filename().empty() || p.filename() == ".")) {
    auto parent = p.parent_path();
    if (parent == p) break;
    p = parent;
  }
  if (!p.has_relative_path()) return {};
  std::string name = p.filename().string();
  // ".." names no entry of its own, so it counts as no name.
  return name == ".." ? std::string() : name;
}

std::optional<std::string> utf8_file_name(const std::filesystem::path& path) {
  std::string name = file_name_bytes(path);
  if (!is_valid_utf8(name)) return std::nullopt;
  return name;
}

std::optional<std::string> visible_name(const std::filesystem::path& path) {
  auto name = utf8_file_name(path);
  // A path such as "/" has an empty but valid name, so emptiness needs its own test.
  if (!name || name->empty() || name->starts_with('.')) return std::nullopt;
  return name;
}

std::string path_text(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

std::string listed_extension(std::string_view name) {
  auto dot = name.rfind('.');
  // A leading dot marks a hidden name, not an extension: ".cbz" has none, while "a.tar.gz" has
  // "gz".
  if (dot == std::string::npos || dot == 0) return {};
  std::string_view ext = name.substr(dot + 1);
  if (!is_valid_utf8(ext)) return {};
  return ascii_lower(ext);
}

std::string lowercase_extension(const std::filesystem::path& path) { return listed_extension(file_name_bytes(path)); }

std::optional<double> first_number(std::string_view text) {
  auto start = std::find_if(text.begin(), text.end(), ascii_digit);
  if (start == text.end()) return std::nullopt;
  auto end = std::find_if(start, text.end(), [](char c) { return !ascii_digit(c) && c != '.'; });
  // "Ch. 12.5.cbz" gives the run "12.5.", trimmed to "12.5". The run starts with a digit, so the
  // trimming can't empty it.
  std::string_view run(&*start, static_cast<std::size_t>(end - start));
  while (run.back() == '.') run.remove_suffix(1);
  return parse_decimal(run);
}

// Looks for a marker word followed by a number, or joined to one. The last match wins, so "Vol 1
// Vol 2" is 2.
std::optional<double> parse_volume_number(std::string_view name) {
  std::string text = ascii_lower(name);
  // A file's own extension declares nothing: "Ch 12 Vol.7z" names no volume 7.
  if (auto dot = text.rfind('.'); dot != std::string::npos && dot > 0) {
    std::string_view ext = std::string_view(text).substr(dot + 1);
    if (is_chapter_archive_extension(ext) || is_volume_file_extension(ext)) text.resize(dot);
  }
  // The tokens are views into text, which must not change from here on. A dot splits tokens, so
  // "Vol 1.5" becomes "vol", "1", "5" and reads as 1.
  std::vector<std::string_view> tokens;
  std::string_view rest = text;
  while (!rest.empty()) {
    auto is_token_char = [](char c) { return ascii_digit(c) || ascii_alpha(c); };
    auto b = std::find_if(rest.begin(), rest.end(), is_token_char);
    auto e = std::find_if_not(b, rest.end(), is_token_char);
    if (b != e) tokens.emplace_back(&*b, static_cast<std::size_t>(e - b));
    rest.remove_prefix(static_cast<std::size_t>(e - rest.begin()));
  }
  std::optional<double> result;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    std::string_view t = tokens[i];
    if (is_one_of(t, {"volume", "vol", "tome", "tomo", "t", "v"}) && i + 1 < tokens.size()) {
      if (auto n = first_number(tokens[i + 1])) {
        result = n;
        continue;
      }
    }
    for (std::string_view prefix : {"volume", "vol", "tome", "tomo", "v", "t"}) {
      if (!t.starts_with(prefix)) continue;
      std::string_view digits = t.substr(prefix.size());
      // The joined form must be digits to its end: "v03" is 3, but "v2x" declares nothing.
      if (digits.empty() || !std::all_of(digits.begin(), digits.end(), ascii_digit)) continue;
      result = parse_decimal(digits);
      break;
    }
  }
  return result;
}

// A declared volume wins, then the first number, then the fallback when the name has no readable
// number.
double volume_file_number(std::string_view name, std::uint64_t fallback) {
  if (auto v = parse_volume_number(name)) return *v;
  auto whole = first_number(name);
  // A leading zero gives way to a number in the first brackets: "000 (3).cbz" is 3. With none
  // there, it stays 0.
  if (whole && *whole == 0.0) {
    if (auto open = name.find('('); open != std::string_view::npos) {
      std::string_view piece = name.substr(open + 1);
      piece = piece.substr(0, piece.find('('));
      piece = piece.substr(0, piece.find(')'));
      if (auto n = first_number(piece)) return *n;
    }
  }
  if (whole) return *whole;
  return static_cast<double>(fallback);
}

// Names that declare no volume are dropped, so positions don't match those in the input.
std::vector<double> volume_numbers_of(const std::vector<std::string>& names) {
  std::vector<double> out;
  for (const auto& n : names) {
    if (auto v = parse_volume_number(n)) out.push_back(*v);
  }
  return out;
}

bool is_chapter_name(std::string_view name) {
  std::string t = ascii_lower(name);
  if (!first_number(t)) return false;
  auto has = [&](std::string_view w) { return t.find(w) != std::string::npos; };
  // "ch" counts only at the start, the longer words anywhere.
  return has("chapter") || (t.size() >= 2 && t.starts_with("ch")) || has("cap") || has("episode") || has("episodio");
}

// Makes names that differ only in folding or zero padding compare equal.
std::string chapter_name_key(std::string_view name) {
  const std::string folded = unicode_fold(name);
  std::string out;
  out.reserve(folded.size());
  for (std::size_t i = 0; i < folded.size();) {
    if (!ascii_digit(folded[i])) {
      out.push_back(folded[i++]);
      continue;
    }
    std::size_t end = i;
    while (end < folded.size() && ascii_digit(folded[end])) ++end;
    // Digits after a decimal point keep their zeros, as 1.05 is not 1.5: "ch 007.050" becomes "ch
    // 7.050".
    const bool fraction = i >= 2 && folded[i - 1] == '.' && ascii_digit(folded[i - 2]);
    std::size_t from = i;
    if (!fraction)
      while (from + 1 < end && folded[from] == '0') ++from;
    // A run of zeros keeps its last one, so "000" becomes "0".
    out.append(folded, from, end - from);
    i = end;
  }
  return out;
}

// Each run of other characters becomes one hyphen, with none at either end: " One - Two!" gives
// "one-two". Titles without ASCII letters or digits all share "series".
std::string slugify(std::string_view title) {
  std::string out;
  for (char c : title) {
    if (ascii_alpha(c) || ascii_digit(c)) {
      out.push_back(ascii_lower(c));
    } else if (!out.empty() && out.back() != '-') {
      out.push_back('-');
    }
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out.empty() ? std::string("series") : out;
}

// is_volumes_dir_name recognises folders through this same function, so the two stay in step.
std::string volumes_folder_name(std::string_view ext) { return "volumes " + std::string(ext); }

bool is_volumes_dir_name(std::string_view name) {
  const std::string t = trimmed_lower(name);
  return t == "volumes" ||
         std::ranges::any_of(kVolumeExtensions, [&](auto ext) { return t == volumes_folder_name(ext); });
}

bool is_tool_output_dir(std::string_view name) {
  std::string t = trimmed_lower(name);
  // Trimming has removed any final space, so "optimized " alone doesn't match; something must
  // follow it.
  return is_volumes_dir_name(t) || t == "chapters" || (t.size() >= 10 && t.starts_with("optimized "));
}

// Writes the shortest text that reads back as the same value, without an exponent: 12.0 gives
// "12", 10.5 gives "10.5". The largest double needs 309 digits, which fit the buffer.
std::string number_text(double n) {
  char buf[512];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n, std::chars_format::fixed);
  if (ec != std::errc()) return fmt::format("{}", n);
  return std::string(buf, end);
}

bool number_then_name_less(std::optional<double> a_number, std::string_view a_name, std::optional<double> b_number,
                           std::string_view b_name) {
  // A missing number stands as the largest finite double, so such names follow the ordinarily
  // numbered ones. Equal numbers fall back to byte order of the names.
  double a = a_number.value_or(std::numeric_limits<double>::max());
  double b = b_number.value_or(std::numeric_limits<double>::max());
  if (a < b) return true;
  if (b < a) return false;
  return a_name < b_name;
}

std::string take_digit_run(CharStream& s) {
  auto read = [&]() -> std::optional<char> {
    if (s.next >= s.text.size()) return std::nullopt;
    return s.text[s.next++];
  };
  // The lookahead is a character already read but not yet used. On "12a" the call returns "12" and
  // leaves "a" there with next at 3. On a non-digit it returns nothing and stays put, so the
  // caller must consume that character to advance.
  if (!s.lookahead) s.lookahead = read();
  std::string digits;
  while (s.lookahead && ascii_digit(*s.lookahead)) {
    digits.push_back(*s.lookahead);
    s.lookahead = read();
  }
  return digits;
}

}  // namespace pln
