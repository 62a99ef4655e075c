/*
 * Decides paths and names for new chapters and volumes by looking at what the series folder
 * already holds, and writes nothing itself. Chapter places come from comparing names by
 * chapter_name_key and from the form the series keeps its chapters in; volume places depend on
 * which folders already hold volumes. The answers describe the disk at the time of the call.
 */
#include "library/placement.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "library/chapters.hpp"
#include "library/folder_list.hpp"
#include "library/names.hpp"
#include "library/volume_files.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

bool exists_entry(const fs::path& p) {
  // The link itself is examined, not its target, so a dangling link still takes its name.
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

std::string stem_of(std::string_view name) {
  // "Chapter 1.cbz" gives "Chapter 1". A name whose only dot comes first, such as ".cbz", is
  // returned whole.
  const auto dot = name.rfind('.');
  return std::string(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
}

}  // namespace

bool is_chapter_file_extension(std::string_view ext) {
  return is_chapter_archive_extension(ext) || ext == "epub" || ext == "pdf";
}

ItemPlace arriving_chapter_place(const fs::path& series, std::string_view name) {
  const std::string stem = stem_of(name);
  const std::string name_key = chapter_name_key(name), stem_key = chapter_name_key(stem);
  // A series folder that cannot be listed is treated as empty, so nothing is reported present.
  for (const auto& entry : list_folder(series).value_or(std::vector<fs::path>{})) {
    const auto entry_name = utf8_file_name(entry);
    if (!entry_name) continue;
    const std::string key = chapter_name_key(*entry_name);
    // The extension test matters for folders with decimal numbers: "Chapter 1.5" also has the stem
    // "Chapter 1", but "5" is no archive extension, so it doesn't pass for an arriving "Chapter
    // 1.cbz".
    if (key == name_key || key == stem_key ||
        (chapter_name_key(stem_of(*entry_name)) == stem_key &&
         is_chapter_archive_extension(lowercase_extension(entry))))
      return {entry, true};
  }
  // "Ch 1.pdf.cbz" stays a file, because its stem "Ch 1.pdf" would make a folder that looks like a
  // book.
  if (is_chapter_archive_extension(listed_extension(name)) && stem != name &&
      !is_chapter_file_extension(listed_extension(stem)) && folder_chapter_form(series) == ChapterForm::Folders)
    return {series / stem, false};
  return {series / std::string(name), false};
}

ItemPlace chapter_folder_place(const fs::path& series, std::string_view name) {
  const fs::path at = series / std::string(name);
  // The place is in the series folder even when the name is taken only in "chapters".
  return {at, exists_entry(at) || exists_entry(series / "chapters" / std::string(name))};
}

bool keeps_downloads_loose(const fs::path& series) {
  return folder_chapter_form(series) == ChapterForm::Folders && !find_volumes_dir(series);
}

fs::path volume_folder(const fs::path& series, std::string_view ext, VolumeHome home) {
  return home == VolumeHome::SeriesFolder ? series : series / volumes_folder_name(ext);
}

VolumeHome written_volumes_home(const fs::path& series, std::string_view ext, bool prefer_series_folder) {
  const bool in_format_folder = has_volume_files(series / volumes_folder_name(ext));
  const bool in_series_folder = !volume_formats(series).empty();
  // With volumes in the format's folder, the preference wins only if the series folder holds some
  // too. Without them, either one is enough.
  const bool series_folder =
      in_format_folder ? prefer_series_folder && in_series_folder : prefer_series_folder || in_series_folder;
  return series_folder ? VolumeHome::SeriesFolder : VolumeHome::FormatFolder;
}

fs::path arriving_volume_folder(const fs::path& series, std::string_view ext, bool sender_in_series_folder) {
  if (auto kept = find_volumes_dir(series)) return *kept;
  // A volumes folder that find_volumes_dir did not settle on still rules out the series folder,
  // whatever the sender does.
  const bool has_volumes_folder =
      std::ranges::any_of(kVolumeFolderNames, [&](const char* name) { return is_folder(series / name); });
  return volume_folder(
      series, ext,
      sender_in_series_folder && !has_volumes_folder ? VolumeHome::SeriesFolder : VolumeHome::FormatFolder);
}

ItemPlace file_place(const fs::path& folder, std::string_view name) {
  const fs::path at = folder / std::string(name);
  return {at, exists_entry(at)};
}

std::string free_name(std::string_view base, const std::function<bool(const std::string&)>& taken) {
  std::string name(base);
  // Each try starts from base again: with "Vol 1" and "Vol 1 (2)" taken, the result is "Vol 1
  // (3)". The loop ends only when `taken` turns a name down.
  for (std::uint64_t n = 2; taken(name); ++n) name = fmt::format("{} ({})", base, n);
  return name;
}

}  // namespace pln
