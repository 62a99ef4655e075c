// The chapters of a series: chapter folders, chapter archives (expanded into the chapters inside a
// ZIP-family volume archive), the numbered volumes of its volumes folder, or loose pages.
#pragma once
#include <filesystem>
#include <optional>
#include <vector>

#include "library/chapter_source.hpp"

namespace pln {

class FolderReads;

// A shallow listing does not look into archives; a ZIP-family archive then marks the listing pending
// instead (its chapters may be more than one).
struct ListingOptions {
  bool shallow = false;
};
struct ChapterListing {
  std::vector<ChapterSource> chapters;
  bool pending = false;
};

// The chapters of one folder; the volumes folder adds its numbered archives that the folder lacks.
// Never fails: an unreadable folder gives an empty list.
std::vector<ChapterSource> chapter_model(const std::filesystem::path& folder,
                                         const std::optional<std::filesystem::path>& volumes_folder);

// Where a series keeps its chapters (group folders, the series folder, its volumes folder, its raw
// chapters folder) and the combined list, uncached. Without volumes only loose chapters are listed.
std::vector<ChapterSource> analyze_series(const std::filesystem::path& series, bool include_volumes);
ChapterListing analyze_series(const std::filesystem::path& series, bool include_volumes, ListingOptions options);
// The same, reading through the listings of one piece of work.
ChapterListing analyze_series(FolderReads& reads, const std::filesystem::path& series, bool include_volumes,
                              ListingOptions options);

// How the listing reads the chapters lying directly in a folder: by its chapter archives whenever it holds
// one, else by its chapter folders. A chapter added in the other form would hide the rest or be hidden.
enum class ChapterForm { None, Folders, Archives };
ChapterForm folder_chapter_form(const std::filesystem::path& folder);

// The records whose number is absent or greater than the threshold, in order.
std::vector<ChapterSource> chapters_after(const std::vector<ChapterSource>& chapters, double threshold);

}  // namespace pln
