/*
 * Turns chapter and volume numbers, titles and a source's chapter list into the names a download
 * writes and the sentences it shows. Names pass through two stages: a text is first made fit for a
 * file system by safe_folder_name, then free_name tries numbered variants against the disk until
 * one is not taken. The chapter list is read as loose JSON, where an entry of the wrong shape
 * counts as unnamed or unnumbered and is not an error. No state is kept and nothing is created, so
 * an answer holds only as long as the folders stay as they are.
 */
#include "sources/download_names.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/ascii.hpp"
#include "core/unicode_space.hpp"
#include "library/names.hpp"
#include "library/placement.hpp"
#include "organize/volume_export.hpp"
#include "platform/text_case.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

bool whole(double x) { return x - std::floor(x) < 1e-9; }

// Truncated toward zero and held within the signed 64-bit range; not-a-number gives 0.
std::int64_t integer_part(double x) {
  if (std::isnan(x)) return 0;
  // The constant rounds to 2^63 as a double, one more than the largest signed value, and
  // converting that is undefined; hence the equal sign.
  if (x >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (x <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(x);
}

// Cuts UTF-8 text to at most `max` bytes without splitting a character.
std::string_view cut_utf8(std::string_view text, std::size_t max) {
  if (text.size() <= max) return text;
  // text[end] exists because the text is longer than max. With "abcé" (5 bytes) and a max of 4,
  // byte 4 is the second half of é, so the cut moves back to 3 and leaves "abc".
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string name_of(const Json& chapter) {
  if (!chapter.is_object()) return {};
  auto it = chapter.find("name");
  return it != chapter.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The name trimmed with ASCII letters lowered: what the volume and chapter word tests read.
std::string name_key(const Json& chapter) { return ascii_lower(trim_unicode_space(name_of(chapter))); }

bool starts_with_any(std::string_view s, std::initializer_list<std::string_view> words) {
  for (auto w : words)
    if (s.starts_with(w)) return true;
  return false;
}

// "Volume 3", "vol.2", "vol 7": a volume word, then white space or dots, then a digit.
bool volume_titled(const Json& chapter) {
  const std::string lower = unicode_lowercase(trim_unicode_space(name_of(chapter)));
  // The longer word comes first because the first match decides: tested as "vol", "Volume 3" would
  // leave "ume 3" and fail.
  for (std::string_view word : {"volume", "vol"}) {
    if (!std::string_view(lower).starts_with(word)) continue;
    std::string_view rest = std::string_view(lower).substr(word.size());
    while (!rest.empty()) {
      std::size_t n = 0;
      const char32_t c = next_code_point(rest, n);
      if (c != U'.' && !is_unicode_white_space(c)) break;
      // At least one byte goes each round, so the loop ends whatever length was reported.
      rest.remove_prefix(std::max<std::size_t>(n, 1));
    }
    // The separators may be missing, so "Vol7" counts; "Volume" alone or "Vol. One" does not.
    return !rest.empty() && ascii_digit(rest.front());
  }
  return false;
}

// Up to three numbers are spelled out, as in "Ch. 3, 4.5"; from four on only their count is given.
std::string wanted_phrase(const std::vector<double>& wanted) {
  if (wanted.empty()) return "its chapters";
  if (wanted.size() >= 4) return fmt::format("these {} chapters", wanted.size());
  std::string out = "Ch. ";
  for (std::size_t i = 0; i < wanted.size(); ++i) out += (i ? ", " : "") + chapter_number_text(wanted[i]);
  return out;
}

}  // namespace

// Not-a-number equals nothing here, itself included, since each comparison with it is false.
bool same_chapter(double a, double b) { return std::fabs(a - b) < kSameChapter; }

std::string chapter_folder_name(double number) {
  // An infinity minus its own floor is not-a-number, which whole() does not take for whole. The
  // finite test therefore sends it to integer_part, as it does not-a-number, which becomes
  // "Chapter 0000".
  if (!std::isfinite(number) || whole(number)) return fmt::format("Chapter {:04}", integer_part(number));
  return fmt::format("Chapter {:07.1f}", number);
}

std::string chapter_number_text(double number) { return number_text(number); }

std::string blank_forbidden_chars(std::string_view text) {
  std::string out(text);
  // Working byte by byte does not harm UTF-8: the bytes of a longer character are all above 0x7F
  // and match none of these.
  for (char& c : out)
    if (std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) c = ' ';
  return out;
}

std::string safe_folder_name(std::string_view name) {
  std::string blanked = blank_forbidden_chars(name);
  // Control characters (NUL too) would make a name no file system takes, or one that cuts the path short.
  for (char& c : blanked)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  auto tidy = [](std::string_view s) {
    s = trim_unicode_space(s);
    while (!s.empty() && s.back() == '.') s.remove_suffix(1);
    // The second trim takes the spaces that stood before the dropped dots: "Title ..." becomes
    // "Title " and then "Title".
    return trim_unicode_space(s);
  };
  std::string_view out = tidy(blanked);
  // The cut can end on a space or a dot that was inside the name before, so the result is tidied
  // again.
  if (out.size() > 240) out = tidy(cut_utf8(out, 240));
  // Dots and spaces alone would name the folder itself or its parent.
  if (out.find_first_not_of(". ") == std::string_view::npos) return "series";
  return std::string(out);
}

bool chapter_name_taken(const fs::path& series, std::string_view name) {
  return chapter_folder_place(series, name).present;
}

// Nothing is reserved: asked twice before the folder exists, it gives the same name twice.
std::string unique_chapter_name(const fs::path& series, std::string_view name) {
  return free_name(safe_folder_name(name), [&](const std::string& n) { return chapter_name_taken(series, n); });
}

std::string page_image_extension(std::string_view content_type) {
  // The kind is searched for anywhere in the lowered text, so capitals and parameters after the
  // type do not matter; an empty type gives "jpg".
  const std::string t = ascii_lower(content_type);
  for (const char* kind : {"png", "webp", "avif", "gif"})
    if (t.find(kind) != std::string::npos) return kind;
  return "jpg";
}

std::optional<double> chapter_number_of(const Json& chapter) {
  if (!chapter.is_object()) return std::nullopt;
  auto it = chapter.find("chapterNumber");
  if (it == chapter.end()) return std::nullopt;
  if (it->is_number()) return it->get<double>();
  if (it->is_string()) return float_literal(it->get_ref<const std::string&>());
  return std::nullopt;
}

bool source_lists_volumes(const Json& chapters) {
  if (!chapters.is_array() || chapters.empty()) return false;
  std::size_t v = 0, c = 0;
  for (const auto& ch : chapters) {
    const std::string key = name_key(ch);
    // The mark after the short word keeps a title such as "Volcano" from counting as a volume; no
    // digit is asked for, unlike in volume_titled.
    if (starts_with_any(key, {"volume", "vol.", "vol "})) ++v;
    if (starts_with_any(key, {"chapter", "ch.", "ch "})) ++c;
  }
  // Four in five without a division: 8 volumes of 10 pass with 40 >= 40, 7 fail with 35 >= 40. A
  // single entry named as a chapter rules it out.
  return 5 * v >= 4 * chapters.size() && c == 0;
}

std::vector<double> source_chapter_numbers(const Json& chapters) {
  std::vector<double> out;
  if (!chapters.is_array()) return out;
  for (const auto& ch : chapters)
    if (auto n = chapter_number_of(ch); n && *n > 0 && std::isfinite(*n)) out.push_back(*n);
  return out;
}

std::string unmatched_chapters_message(const Json& chapters, const std::vector<double>& wanted) {
  const std::string w = wanted_phrase(wanted);
  const std::size_t total = chapters.is_array() ? chapters.size() : 0;
  std::size_t volumes = 0;
  if (chapters.is_array())
    for (const auto& ch : chapters) volumes += volume_titled(ch);
  // Half the list is enough here: 3 volumes among 5 entries give 6 >= 5, while 2 give 4 and fall
  // through. The first test keeps an empty list, where 0 >= 0 holds, from being called whole
  // volumes.
  if (volumes >= 1 && 2 * volumes >= total)
    return fmt::format(
        "This source only has the series as whole volumes ({}), not separate chapters, so {} can't be downloaded on "
        "its own. Download the volume instead, or add a source that lists individual chapters.",
        volumes == 1 ? "1 volume" : fmt::format("{} volumes", volumes), w);
  const auto numbers = source_chapter_numbers(chapters);
  if (!numbers.empty()) {
    // The list keeps the source's order, so both ends are searched for; it must not be empty, or
    // the iterators could not be read.
    const auto [lo, hi] = std::minmax_element(numbers.begin(), numbers.end());
    return fmt::format("This source doesn't have {}: it only lists chapters {}\u2013{}. Try another source.", w,
                       chapter_number_text(*lo), chapter_number_text(*hi));
  }
  return fmt::format(
      "This source doesn't number the chapters of this series, so {} can't be matched. Try another source.", w);
}

bool volume_needs_packing(const PlanVolume& volume, const std::vector<std::string>& labels,
                          const std::vector<double>& downloaded) {
  // A volume among the labels is already written and needs nothing more; otherwise one downloaded
  // chapter in common is enough.
  if (std::find(labels.begin(), labels.end(), volume_text(volume.n)) != labels.end()) return false;
  for (double c : volume.chapters)
    for (double d : downloaded)
      if (same_chapter(c, d)) return true;
  return false;
}

// "12-14" gives 12 and "Vol 03" gives 3. A label without digits, or with a number beyond the
// signed 64-bit range, gives nothing.
std::optional<std::pair<std::int64_t, std::string>> first_integer_in_label(const OrganizedVolume& volume) {
  const std::string& label = volume.n;
  std::size_t i = 0;
  while (i < label.size() && !ascii_digit(label[i])) ++i;
  std::size_t j = i;
  while (j < label.size() && ascii_digit(label[j])) ++j;
  if (i == j) return std::nullopt;
  std::int64_t n = 0;
  for (std::size_t k = i; k < j; ++k) {
    // Tested before the multiplication, because signed overflow is undefined: n * 10 plus the
    // digit still fits exactly when n is not above this quotient.
    if (n > (std::numeric_limits<std::int64_t>::max() - (label[k] - '0')) / 10) return std::nullopt;
    n = n * 10 + (label[k] - '0');
  }
  return std::pair{n, volume.file};
}

std::uint64_t count_folder_entries(const std::vector<fs::path>& folders) {
  std::uint64_t total = 0;
  for (const auto& folder : folders) {
    std::error_code ec;
    // An error in the middle of a listing ends that folder and keeps what was counted so far; ec
    // is new for each folder, so the others are still counted.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) ++total;
  }
  return total;
}

std::string unique_volume_name(std::string_view base, const fs::path& folder, OutputFormat format) {
  return free_name(base, [&](const std::string& n) { return volume_name_taken(folder, n, format); });
}

void to_json(Json& j, const RedownloadNames& names) {
  j = Json::object();
  j["chapters"] = names.chapters;
  j["volumes"] = names.volumes;
}

Result<RedownloadNames> redownload_names(const fs::path& library_root, std::string_view series_name,
                                         const std::vector<double>& chapters, const std::vector<std::uint64_t>& volumes,
                                         std::string_view format_word, const std::optional<std::string>& name_template,
                                         bool volumes_in_root) {
  const OutputFormat format = TRY(parse_output_format(format_word));
  const std::string series = safe_folder_name(series_name);
  const fs::path folder = library_root / series;
  RedownloadNames out;
  // The names are compared with the disk and not with each other, so a chapter listed twice gets
  // the same name twice.
  for (double n : chapters) out.chapters.push_back(unique_chapter_name(folder, chapter_folder_name(n)));
  const std::string_view ext = extension_word(format);
  const fs::path into = volume_folder(folder, ext, written_volumes_home(folder, ext, volumes_in_root));
  const std::string slug = slugify(series);
  for (std::uint64_t v : volumes) {
    // The template is filled with the title as it stands after safe_folder_name, and the slug is
    // made from that too, so both agree with the folder's name.
    const std::string base = render_volume_name(name_template, series, slug, volume_text(v));
    out.volumes.push_back(fmt::format("{}.{}", unique_volume_name(base, into, format), ext));
  }
  return out;
}

}  // namespace pln
