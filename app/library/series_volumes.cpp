/*
 * Works out which volumes a series has, which chapters each covers, and which organised formats
 * exist. series_volumes takes the chapter list from the listing cache and maps it through nested
 * group folders or, without those, through archives that hold several chapters. The indexes it
 * returns are positions in that list and mean nothing against a list in another order.
 * list_series_volumes gathers format labels from several places into one set.
 */
#include "library/series_volumes.hpp"

#include <cmath>
#include <nlohmann/json.hpp>
#include <set>

#include "library/chapters.hpp"
#include "library/folder_list.hpp"
#include "library/folder_reads.hpp"
#include "library/listing_cache.hpp"
#include "library/names.hpp"
#include "library/placement.hpp"
#include "library/volume_files.hpp"
#include "library/walks.hpp"
#include "platform/file_facts.hpp"

namespace pln {

namespace fs = std::filesystem;

void to_json(Json& j, const ChapterNumber& c) { j = Json{{"num", c.num}, {"index", c.index}}; }

void to_json(Json& j, const ChapterCount& c) { j = Json{{"n", c.n}, {"chapters", c.chapters}, {"bytes", c.bytes}}; }

namespace {

// Ties each group folder to the series' chapters by number, since the group's own records carry no
// index into the series list. Chapters without a number are left out on both sides.
std::vector<ChapterCount> group_volumes(const std::vector<fs::path>& groups,
                                        const std::vector<ChapterSource>& chapters) {
  std::vector<std::pair<double, std::uint64_t>> numbered;  // (number, index) in list order
  for (std::size_t i = 0; i < chapters.size(); ++i)
    if (chapters[i].number) numbered.emplace_back(*chapters[i].number, i);
  std::vector<ChapterCount> volumes;
  for (std::size_t j = 0; j < groups.size(); ++j) {
    ChapterCount v;
    v.n = volume_file_number(utf8_file_name(groups[j]).value_or(""), j + 1);
    for (const auto& record : chapter_model(groups[j], std::nullopt)) {
      if (!record.number) continue;
      // Numbers are matched within a tiny tolerance instead of exactly; 1 and 1.1 still stay
      // apart. Series chapters that share a number all join the volume.
      for (const auto& [x, i] : numbered)
        if (std::fabs(x - *record.number) < 1e-9) v.chapters.push_back({x, i});
    }
    std::stable_sort(v.chapters.begin(), v.chapters.end(),
                     [](const ChapterNumber& a, const ChapterNumber& b) { return a.num < b.num; });
    v.bytes = folder_bytes(groups[j]);
    volumes.push_back(std::move(v));
  }
  // Stable, so volumes with the same number keep the order of their folders.
  std::stable_sort(volumes.begin(), volumes.end(),
                   [](const ChapterCount& a, const ChapterCount& b) { return a.n < b.n; });
  return volumes;
}

// Consecutive chapters from the same archive form one volume, so this relies on an archive's
// chapters standing together in the list. Chapters from A, A, B give two volumes with indexes 0, 1
// and 2; A, B alone gives none, as no archive holds two.
std::optional<std::vector<ChapterCount>> archive_volumes(const std::vector<ChapterSource>& chapters) {
  std::vector<ChapterCount> volumes;
  const fs::path* current = nullptr;
  for (std::size_t i = 0; i < chapters.size(); ++i) {
    const auto& c = chapters[i];
    // One chapter that is not in an archive rules out this reading for the whole series.
    if (c.kind != ChapterKind::Archive) return std::nullopt;
    // A chapter without a number takes its one-based place in the list: index 4 becomes 5.
    ChapterNumber entry{c.number.value_or(static_cast<double>(i + 1)), i};
    if (current && c.path == *current) {
      volumes.back().chapters.push_back(entry);
      continue;
    }
    auto facts = file_facts(c.path, true);
    volumes.push_back({volume_file_number(utf8_file_name(c.path).value_or(""), volumes.size() + 1),
                       {entry},
                       facts ? facts->size : 0});
    // Points into the caller's list, which does not change during the loop.
    current = &c.path;
  }
  bool structured =
      std::any_of(volumes.begin(), volumes.end(), [](const ChapterCount& v) { return v.chapters.size() >= 2; });
  if (!structured) return std::nullopt;  // plain one-chapter archives are no volumes
  return volumes;
}

}  // namespace

std::optional<std::vector<ChapterCount>> series_volumes(const fs::path& series, ListingCache& cache) {
  if (!is_folder(series)) return std::nullopt;
  ChapterList chapters = cache.list(series);
  if (chapters->empty()) return std::nullopt;
  // Group folders win over archives: once they exist, the archive reading is not tried.
  if (auto groups = nested_series_folders(series)) return group_volumes(*groups, *chapters);
  return archive_volumes(*chapters);
}

std::optional<std::vector<ChapterCount>> series_volumes(const fs::path& series) {
  return series_volumes(series, listing_cache());
}

std::vector<std::string> list_series_volumes(FolderReads& reads, const fs::path& series) {
  std::set<std::string> labels;
  // This folder may mix formats, so each file is labelled by its own extension, and files whose
  // extension has no label are passed over.
  if (reads.is_folder(series, "volumes")) {
    for (const auto& e : reads.view(series / "volumes").entries) {
      auto label = format_label(listed_extension(e.name));
      if (!label.empty() && e.type == FileType::Regular) labels.emplace(label);
    }
  }
  for (std::string_view ext : kVolumeExtensions) {
    const std::string name = volumes_folder_name(ext);
    // The folder's name alone is not enough: it must hold volume files for its format to count.
    if (reads.is_folder(series, name) && has_volume_files(reads, series / name)) labels.emplace(format_label(ext));
  }
  for (auto& label : volume_formats(reads, series)) labels.insert(std::move(label));
  return {labels.begin(), labels.end()};
}

std::vector<std::string> list_series_volumes(const fs::path& series) {
  FolderReads reads;
  return list_series_volumes(reads, series);
}

bool has_volumes_in_format(const fs::path& series, VolumeFormat format, bool prefer_series_folder) {
  // The enum value is the index into kVolumeExtensions, so the two must keep the same order.
  return written_volumes_home(series, kVolumeExtensions[static_cast<int>(format)], prefer_series_folder) ==
         VolumeHome::SeriesFolder;
}

}  // namespace pln
