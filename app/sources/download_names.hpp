// The names a series download gives what it writes, and the numbers it reads from a source's chapter
// list: chapter folders, page files, volume files, and the sentences about chapters a source lacks. One
// module for the download and for `redownload_names`, which predicts the names without writing anything.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "organize/records.hpp"
#include "organize/volume_name.hpp"

namespace pln {

// Two chapter numbers name one chapter within this; a number is whole within 1e-9 of its floor.
inline constexpr double kSameChapter = 1e-6;
bool same_chapter(double a, double b);

// "Chapter 0012", "Chapter 00012.5" (one decimal, ties to even), "Chapter -003".
std::string chapter_folder_name(double number);
// "12", "10.5": the number as messages show it.
std::string chapter_number_text(double number);

// Each of <>:"/\|?* as a space; everything else unchanged.
std::string blank_forbidden_chars(std::string_view text);
// A title as one file or folder name: forbidden and control characters blanked, trimmed, trailing dots
// dropped, at most 240 bytes; "series" when nothing usable is left (a name of dots and spaces included).
std::string safe_folder_name(std::string_view name);

// Whether `name` is taken in the series folder or in its "chapters" folder (files and folders alike).
bool chapter_name_taken(const std::filesystem::path& series, std::string_view name);
// The safe name, or "<safe name> (2)", "(3)", … until one is free.
std::string unique_chapter_name(const std::filesystem::path& series, std::string_view name);

// "png", "webp", "avif", "gif" when the content type names one (in that order), else "jpg".
std::string page_image_extension(std::string_view content_type);

// A chapter's "chapterNumber": a JSON number, or a string in the standard form of a double.
std::optional<double> chapter_number_of(const Json& chapter);

// Whether the source's "chapters" are whole volumes: at least four in five named "Vol…", none "Ch…".
bool source_lists_volumes(const Json& chapters);
// The positive chapter numbers of the list, in order.
std::vector<double> source_chapter_numbers(const Json& chapters);
// Why none of the wanted chapters is on the source: whole volumes only, another range, or no numbers.
std::string unmatched_chapters_message(const Json& chapters, const std::vector<double>& wanted);

// Whether a planned volume that was not written ("03" not among `labels`) had chapters that were downloaded.
bool volume_needs_packing(const PlanVolume& volume, const std::vector<std::string>& labels,
                          const std::vector<double>& downloaded);
// The first run of digits in a written volume's label, with its file.
std::optional<std::pair<std::int64_t, std::string>> first_integer_in_label(const OrganizedVolume& volume);

// Entries (files and folders) directly inside the folders together; an unreadable folder counts 0.
std::uint64_t count_folder_entries(const std::vector<std::filesystem::path>& folders);

// `base`, or "<base> (2)", "(3)", … until "<name>.<ext>" is free in the folder.
std::string unique_volume_name(std::string_view base, const std::filesystem::path& folder, OutputFormat format);

struct RedownloadNames {
  std::vector<std::string> chapters;
  std::vector<std::string> volumes;
};
void to_json(Json& j, const RedownloadNames& names);

// The chapter folder and volume file names a download of these chapters and volumes would write, each
// checked against the disk only. Fails only on an unknown format.
Result<RedownloadNames> redownload_names(const std::filesystem::path& library_root, std::string_view series_name,
                                         const std::vector<double>& chapters, const std::vector<std::uint64_t>& volumes,
                                         std::string_view format, const std::optional<std::string>& name_template,
                                         bool volumes_in_root);

}  // namespace pln
