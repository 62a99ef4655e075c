#include "library/volume_files.hpp"

#include <set>

#include "library/folder_list.hpp"
#include "library/names.hpp"

namespace pln {

namespace fs = std::filesystem;

bool is_volume_file_entry(const fs::path& entry) {
  return is_file(entry) && is_volume_file_extension(lowercase_extension(entry));
}

bool has_volume_files(const fs::path& folder) {
  if (!is_folder(folder)) return false;
  auto entries = list_folder(folder);
  return entries && std::any_of(entries->begin(), entries->end(), is_volume_file_entry);
}

std::vector<std::string> volume_formats(const fs::path& folder) {
  std::set<std::string> labels;  // byte order: CBR, CBZ, EPUB, PDF
  for (const auto& entry : list_folder(folder).value_or(std::vector<fs::path>{})) {
    if (!is_file(entry)) continue;
    if (!parse_volume_number(utf8_file_name(entry).value_or(""))) continue;
    auto label = format_label(lowercase_extension(entry));
    if (!label.empty()) labels.emplace(label);
  }
  return {labels.begin(), labels.end()};
}

std::optional<fs::path> find_volumes_dir(const fs::path& series) {
  for (const char* name : kVolumeFolderNames) {
    fs::path candidate = series / name;
    if (is_folder(candidate) && has_volume_files(candidate)) return candidate;
  }
  if (!volume_formats(series).empty()) return series;
  return std::nullopt;
}

}  // namespace pln
