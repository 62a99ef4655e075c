/*
 * Builds the record of one series folder from its chapter list. summarize_series checks the folder
 * and reads its chapters, then assemble_summary adds the volume count, the organised formats and
 * the change stamp, with one FolderReads handed through these steps. The volume count tries nested
 * group folders first, then archives, and falls back to an estimate from the number of chapters.
 */
#include "library/series_summary.hpp"

#include <nlohmann/json.hpp>
#include <set>

#include "core/ascii.hpp"
#include "library/chapters.hpp"
#include "library/folder_reads.hpp"
#include "library/names.hpp"
#include "library/series_volumes.hpp"
#include "library/walks.hpp"
#include "platform/file_facts.hpp"

namespace pln {

namespace fs = std::filesystem;

void to_json(Json& j, const SeriesSummary& s) {
  j = Json{{"id", s.id},
           {"title", s.title},
           {"path", s.path},
           {"chapters", s.chapters},
           {"vols", s.vols},
           {"volume_archives", s.volume_archives},
           {"volumes_estimated", s.volumes_estimated},
           {"organized_formats", s.organized_formats},
           {"chapters_pending", s.chapters_pending},
           {"mtime", s.mtime},
           {"entries", s.entries}};
}

namespace {

// Splits a label into lower-case runs of ASCII letters and digits; any other byte ends a run.
// "Vol. 01" gives "vol" and "01".
std::vector<std::string> label_tokens(std::string_view label) {
  std::vector<std::string> tokens;
  std::string current;
  for (char c : label) {
    if (ascii_alnum(c)) {
      current.push_back(ascii_lower(c));
    } else if (!current.empty()) {
      tokens.push_back(std::move(current));
      // A moved-from string has no guaranteed content, so it is emptied before the next run.
      current.clear();
    }
  }
  if (!current.empty()) tokens.push_back(std::move(current));
  return tokens;
}

// An empty rest is refused, so a bare "v" does not pass as a prefix with a number.
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Chapter names are ruled out first. After that a volume shows either as a word followed by a
// number token, as in "Vol. 01", or as a prefix joined to digits, as the "v03" in "Series v03".
bool is_volume_like_label(std::string_view label) {
  if (is_chapter_name(label)) return false;
  static constexpr std::string_view kWords[] = {"v", "t", "vol", "tome", "tomo", "volume"};
  // Longer prefixes must come before their own beginnings, because the search ends at the first
  // match: with "v" in front, "volume3" would leave "olume3" and fail.
  static constexpr std::string_view kPrefixes[] = {"volume", "vol", "tome", "tomo", "v", "t"};
  auto tokens = label_tokens(label);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string& t = tokens[i];
    bool word = std::find(std::begin(kWords), std::end(kWords), t) != std::end(kWords);
    if (word && i + 1 < tokens.size() && first_number(tokens[i + 1])) return true;
    for (std::string_view p : kPrefixes) {
      if (t.starts_with(p)) {
        if (all_digits(std::string_view(t).substr(p.size()))) return true;
        break;  // only the first prefix that matches is tried
      }
    }
  }
  return false;
}

VolumeCount count_series_volumes(const fs::path& folder, const std::vector<ChapterSource>& chapters) {
  FolderReads reads;
  return count_series_volumes(reads, folder, chapters);
}

VolumeCount count_series_volumes(FolderReads& reads, const fs::path& folder,
                                 const std::vector<ChapterSource>& chapters) {
  // Each group folder is one volume, and the chapter records are not consulted.
  if (auto groups = nested_series_folders(reads, folder))
    return {std::max<std::uint64_t>(groups->size(), 1), false, false};
  // A set, so an archive that supplies several chapters counts once.
  std::set<fs::path> archives;  // compared component by component
  bool inside_volumes = false;
  std::uint64_t volume_like = 0;
  for (const auto& c : chapters) {
    if (c.kind == ChapterKind::Archive) archives.insert(c.path);
    if (c.prefix) inside_volumes = true;
    if (is_volume_like_label(c.label)) ++volume_like;
  }
  const std::uint64_t n = chapters.size();
  if (!archives.empty()) {
    if (inside_volumes) return {archives.size(), false, false};
    // At least half the labels must look like volumes. With 5 chapters, 3 such labels pass (6 >=
    // 5) and 2 do not (4 < 5), which leads to the estimate.
    if (2 * volume_like >= n) return {archives.size(), true, false};
  }
  // Eight chapters to a volume, rounded up: 17 give 24 / 8 = 3, and 8 give 15 / 8 = 1. No chapters
  // would give 0, which is raised to 1.
  return {std::max<std::uint64_t>((n + 7) / 8, 1), false, true};
}

SeriesSummary assemble_summary(const fs::path& folder, std::string title, std::string path_text,
                               const std::vector<ChapterSource>& chapters) {
  FolderReads reads(folder);
  return assemble_summary(reads, folder, std::move(title), std::move(path_text), chapters);
}

SeriesSummary assemble_summary(FolderReads& reads, const fs::path& folder, std::string title, std::string path_text,
                               const std::vector<ChapterSource>& chapters) {
  SeriesSummary s;
  // The slug must be made before the title is moved away on the next line.
  s.id = slugify(title);
  s.title = std::move(title);
  s.path = std::move(path_text);
  s.chapters = chapters.size();
  auto count = count_series_volumes(reads, folder, chapters);
  s.vols = count.vols;
  s.volume_archives = count.volume_archives;
  s.volumes_estimated = count.volumes_estimated;
  s.organized_formats = list_series_volumes(reads, folder);
  auto stamp = reads.stamp();
  s.mtime = stamp.mtime;
  s.entries = stamp.entries;
  return s;
}

Result<std::optional<SeriesSummary>> summarize_series(const std::string& path, bool shallow) {
  if (!names_folder(path)) return fail(not_a_folder(path));
  const fs::path folder(path);
  auto title = visible_name(folder);
  if (!title) return std::optional<SeriesSummary>();
  // Every step below reads the series' folders through one set of listings.
  FolderReads reads(folder);
  auto listing = analyze_series(reads, folder, true, {.shallow = shallow});
  const auto& chapters = listing.chapters;
  if (chapters.empty()) return std::optional<SeriesSummary>();
  auto summary = assemble_summary(reads, folder, *title, path, chapters);
  // Only the chapter listing knows this, so it is set here; a summary taken straight from
  // assemble_summary keeps false.
  summary.chapters_pending = listing.pending;
  return std::optional<SeriesSummary>(std::move(summary));
}

}  // namespace pln
