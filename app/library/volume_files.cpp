/*
 * Finds where a series keeps its volume files and which formats they have, judging by entry names
 * and types. The overloads that take a FolderReads do the work; the others make one for a single
 * call, so a caller with several questions should pass its own and share the listings.
 * find_volumes_dir tries the named folders through has_volume_files, then falls back to the series
 * folder through volume_formats.
 */
#include "library/volume_files.hpp"

#include <set>

#include "core/utf8.hpp"
#include "library/folder_list.hpp"
#include "library/folder_reads.hpp"
#include "library/names.hpp"

namespace pln {

namespace fs = std::filesystem;

bool is_volume_file_entry(const fs::path& entry) {
  return is_file(entry) && is_volume_file_extension(lowercase_extension(entry));
}

bool has_volume_files(FolderReads& reads, const fs::path& folder) {
  const auto& entries = reads.view(folder).entries;
  return std::any_of(entries.begin(), entries.end(), [](const ListedEntry& e) {
    return e.type == FileType::Regular && is_volume_file_extension(listed_extension(e.name));
  });
}

bool has_volume_files(const fs::path& folder) {
  FolderReads reads;
  return has_volume_files(reads, folder);
}

std::vector<std::string> volume_formats(FolderReads& reads, const fs::path& folder) {
  std::set<std::string> labels;  // byte order: CBR, CBZ, EPUB, PDF
  for (const auto& e : reads.view(folder).entries) {
    if (e.type != FileType::Regular) continue;
    // The number is required before the extension counts, so "Bonus.pdf" adds no label.
    if (!parse_volume_number(is_valid_utf8(e.name) ? std::string_view(e.name) : std::string_view())) continue;
    auto label = format_label(listed_extension(e.name));
    if (!label.empty()) labels.emplace(label);
  }
  return {labels.begin(), labels.end()};
}

std::vector<std::string> volume_formats(const fs::path& folder) {
  FolderReads reads;
  return volume_formats(reads, folder);
}

std::optional<fs::path> find_volumes_dir(FolderReads& reads, const fs::path& series) {
  for (const char* name : kVolumeFolderNames) {
    if (!reads.is_folder(series, name)) continue;
    fs::path candidate = series / name;
    if (has_volume_files(reads, candidate)) return candidate;
  }
  // The series folder needs a numbered file, not just a volume extension, because chapter archives
  // such as "Ch 1.cbz" may lie here too.
  if (!volume_formats(reads, series).empty()) return series;
  return std::nullopt;
}

std::optional<fs::path> find_volumes_dir(const fs::path& series) {
  FolderReads reads;
  return find_volumes_dir(reads, series);
}

}  // namespace pln
