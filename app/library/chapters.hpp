// The chapters of a series: chapter folders, chapter archives (expanded into the chapters inside a
// ZIP-family volume archive), the numbered volumes of its volumes folder, or loose pages.
#pragma once
#include <filesystem>
#include <optional>
#include <vector>

#include "library/chapter_source.hpp"

namespace pln {

// Per-thread switches of the series summary: with shallow set, archives are not looked into and a
// ZIP-family archive raises pending instead (its chapters may be more than one).
struct ListingFlags {
  bool shallow = false;
  bool pending = false;
};
ListingFlags& listing_flags();  // the calling thread's

// The chapters of one folder; the volumes folder adds its numbered archives that the folder lacks.
// Never fails: an unreadable folder gives an empty list.
std::vector<ChapterSource> chapter_model(const std::filesystem::path& folder,
                                         const std::optional<std::filesystem::path>& volumes_folder);

// Where a series keeps its chapters (group folders, the series folder, its volumes folder, its raw
// chapters folder) and the combined list, uncached. Without volumes only loose chapters are listed.
std::vector<ChapterSource> analyze_series(const std::filesystem::path& series, bool include_volumes);

// The records whose number is absent or greater than the threshold, in order.
std::vector<ChapterSource> chapters_after(const std::vector<ChapterSource>& chapters, double threshold);

}  // namespace pln
