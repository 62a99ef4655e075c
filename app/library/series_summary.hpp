// One series folder in one record: identifier, title, path, chapter and volume counts, organised formats
// and the folder's change stamp. The front end's library is made of these.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "library/chapter_source.hpp"

namespace pln {

class FolderReads;

struct SeriesSummary {
  std::string id;     // slug of the title; unique only within a whole-root scan
  std::string title;  // the folder's own name
  std::string path;
  std::uint64_t chapters = 0;
  std::uint64_t vols = 0;
  bool volume_archives = false;    // each listed archive is one volume
  bool volumes_estimated = false;  // vols guessed from the chapter count
  std::vector<std::string> organized_formats;
  bool chapters_pending = false;  // shallow summary that left a ZIP-family archive unopened
  std::uint64_t mtime = 0;        // folder_stamp of the folder
  std::uint64_t entries = 0;
  friend bool operator==(const SeriesSummary&, const SeriesSummary&) = default;
};
void to_json(Json& j, const SeriesSummary& s);

struct VolumeCount {
  std::uint64_t vols = 1;
  bool volume_archives = false;
  bool volumes_estimated = false;
  friend bool operator==(const VolumeCount&, const VolumeCount&) = default;
};

// A label that names a volume ("Vol. 01", "Series v03", "Tome 2") rather than a chapter.
bool is_volume_like_label(std::string_view label);

// How many volumes a series folder with these chapter records holds, and how that was counted.
VolumeCount count_series_volumes(const std::filesystem::path& folder, const std::vector<ChapterSource>& chapters);
VolumeCount count_series_volumes(FolderReads& reads, const std::filesystem::path& folder,
                                 const std::vector<ChapterSource>& chapters);

// The summary of a folder from its chapter records (at least one); path_text is what the record shows.
SeriesSummary assemble_summary(const std::filesystem::path& folder, std::string title, std::string path_text,
                               const std::vector<ChapterSource>& chapters);
// The same through the listings the chapter records were read with; reads must stamp the folder.
SeriesSummary assemble_summary(FolderReads& reads, const std::filesystem::path& folder, std::string title,
                               std::string path_text, const std::vector<ChapterSource>& chapters);

// The summary of one folder, none when it is no series (hidden or non-UTF-8 name, no chapter). In
// shallow mode archives are not looked into. Fails with "Not a folder: <path>" when it is no folder.
Result<std::optional<SeriesSummary>> summarize_series(const std::string& path, bool shallow);

}  // namespace pln
