// The name rules of the library: extension sets, numbers read from names, identifiers made from
// titles, the program's own folder names and the one order of chapters, archives and prefixes.
// Pure functions of their arguments; results must be exact to the byte, every other area relies on them.
#pragma once
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pln {

// The archives a chapter comes in, and the volume formats in their one order (that of VolumeFormat);
// lower-cased extensions without their dot.
inline constexpr std::string_view kChapterArchiveExtensions[] = {"cbz", "zip", "cbr", "rar", "7z", "cb7"};
inline constexpr std::string_view kVolumeExtensions[] = {"cbz", "cbr", "epub", "pdf"};

// Extension sets; the argument is a lower-cased extension without its dot.
bool is_image_extension(std::string_view ext);  // jpg jpeg png webp gif avif bmp
bool is_chapter_archive_extension(std::string_view ext);
bool is_volume_file_extension(std::string_view ext);
// "CBZ", "CBR", "EPUB" or "PDF" for a volume file extension, else empty.
std::string_view format_label(std::string_view ext);

// The extension of the last component with ASCII letters lower-cased; empty when there is none or it
// is not valid UTF-8.
std::string lowercase_extension(const std::filesystem::path& path);
// The same for one entry name as a folder listing gives it.
std::string listed_extension(std::string_view name);

// The last component's bytes (empty when the path has none).
std::string file_name_bytes(const std::filesystem::path& path);
// The last component when it is valid UTF-8.
std::optional<std::string> utf8_file_name(const std::filesystem::path& path);
// The last component when a listing shows it: valid UTF-8, not empty, not hidden.
std::optional<std::string> visible_name(const std::filesystem::path& path);
// The path as text, invalid UTF-8 replaced.
std::string path_text(const std::filesystem::path& path);

std::optional<double> first_number(std::string_view text);
std::optional<double> parse_volume_number(std::string_view name);
double volume_file_number(std::string_view name, std::uint64_t fallback);
// The volume numbers of the names that declare one, in order.
std::vector<double> volume_numbers_of(const std::vector<std::string>& names);
bool is_chapter_name(std::string_view name);
// What tells one chapter's name from another's: letter case and how characters were composed don't, nor
// the zeros before a whole number ("Chapter 01.cbz" names "CHAPTER 1.CBZ"); the digits after a decimal
// point stay as written.
std::string chapter_name_key(std::string_view name);
std::string slugify(std::string_view title);
// "volumes cbz": the folder a series keeps its volumes of one format in.
std::string volumes_folder_name(std::string_view ext);
bool is_volumes_dir_name(std::string_view name);
bool is_tool_output_dir(std::string_view name);

// A number as labels show it: whole numbers without a fraction, others in the shortest decimal form
// that reads back exactly ("1.5"), never in exponent form.
std::string number_text(double n);

// Number-then-name order: by number ascending (numberless last), then by the name's bytes.
bool number_then_name_less(std::optional<double> a_number, std::string_view a_name, std::optional<double> b_number,
                           std::string_view b_name);

// Stable sort in number-then-name order; key(item) gives {optional<double>, name}.
template <class T, class Key>
void sort_by_number_then_name(std::vector<T>& items, Key key) {
  std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) {
    auto [an, aname] = key(a);
    auto [bn, bname] = key(b);
    return number_then_name_less(an, aname, bn, bname);
  });
}

// A character stream with one character of look-ahead, as the natural order of names reads it.
struct CharStream {
  std::string_view text;
  std::size_t next = 0;           // position of the next unread character
  std::optional<char> lookahead;  // a character read but not yet consumed
};

// The run of ASCII digits at the stream's position; the first other character stays as look-ahead.
std::string take_digit_run(CharStream& stream);

}  // namespace pln
