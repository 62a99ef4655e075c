// A series in volumes: which volumes it has and which chapters (by index in its chapter list) each
// covers, which organised formats exist, and where new volume files of a format belong.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace pln {

class FolderReads;

class ListingCache;

struct ChapterNumber {
  double num = 0;
  std::uint64_t index = 0;  // position in list_chapters of the series
  friend bool operator==(const ChapterNumber&, const ChapterNumber&) = default;
};

struct ChapterCount {
  double n = 0;  // the volume number
  std::vector<ChapterNumber> chapters;
  std::uint64_t bytes = 0;  // the archive's size, or the total size of a group folder
  friend bool operator==(const ChapterCount&, const ChapterCount&) = default;
};

void to_json(Json& j, const ChapterNumber& c);
void to_json(Json& j, const ChapterCount& c);

// None when the series has no volume structure: not a folder, no chapters, or only one-chapter archives.
std::optional<std::vector<ChapterCount>> series_volumes(const std::filesystem::path& series, ListingCache& cache);
std::optional<std::vector<ChapterCount>> series_volumes(const std::filesystem::path& series);

// Labels of the organised formats the series has, distinct, ascending ("CBR", "CBZ", "EPUB", "PDF").
std::vector<std::string> list_series_volumes(const std::filesystem::path& series);
std::vector<std::string> list_series_volumes(FolderReads& reads, const std::filesystem::path& series);

enum class VolumeFormat { Cbz = 0, Cbr = 1, Epub = 2, Pdf = 3 };
// True when new volume files of the format go directly into the series folder, false when they go into
// its "volumes <format>" folder.
bool has_volumes_in_format(const std::filesystem::path& series, VolumeFormat format, bool prefer_series_folder);

}  // namespace pln
