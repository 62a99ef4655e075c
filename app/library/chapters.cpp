/*
 * Turns a series folder into an ordered list of chapter records. list_series decides where the
 * chapters lie: in group folders, in the series folder, or as a fallback in a volumes or chapters
 * folder. For each place list_chapters makes the records, preferring archives to folders and
 * folders to loose images, and archive_records splits volume archives into their inner chapters.
 * One ListingRun goes down through these calls, carrying the shared folder listings and the
 * shallow option, and brings the pending flag back up to analyze_series.
 */
#include "library/chapters.hpp"

#include <cmath>
#include <limits>

#include "core/utf8.hpp"
#include "library/archive_layout.hpp"
#include "library/folder_list.hpp"
#include "library/folder_reads.hpp"
#include "library/names.hpp"
#include "library/volume_files.hpp"
#include "library/walks.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

// One listing's option, the folders it has read and what it found on the way, handed down through every
// folder it reads.
struct ListingRun {
  // Borrowed: the FolderReads has to outlive the run.
  FolderReads& reads;
  bool shallow = false;
  // Raised when a shallow run meets a ZIP-family archive it does not open. Once set it stays set
  // for the whole run.
  bool pending = false;
};

// An archive that was found but not opened yet. archive_records later turns it into one record, or
// into several when it holds several chapters.
struct ArchiveItem {
  std::optional<double> number;
  std::string name;
  fs::path path;
  std::optional<FileStamp> stamp;  // the file's, when its folder's listing read it
};

// entry is a listed directory (links followed).
bool is_chapter_folder(FolderReads& reads, const fs::path& entry, const std::string& name) {
  // The name test comes first and spares reading a tool's output folder. An unreadable folder has
  // a view without entries, so it counts as empty and is no chapter.
  return !is_tool_output_dir(name) && !reads.view(entry).entries.empty();
}

// The entry's visible name (valid UTF-8, not empty, not hidden).
const std::string* visible(const ListedEntry& e) {
  // The result points into the entry, so it may be used only while the listing that owns the entry
  // lives.
  return e.name.empty() || e.name.starts_with('.') || !is_valid_utf8(e.name) ? nullptr : &e.name;
}

ChapterSource folder_record(const fs::path& entry, const std::string& name) {
  return ChapterSource{first_number(name), name, entry, std::nullopt, false, false, ChapterKind::Folder};
}

void sort_records(std::vector<ChapterSource>& records) {
  sort_by_number_then_name(records, [](const ChapterSource& c) {
    return std::pair{c.number, std::string_view(c.label)};
  });
}

// Lists the chapter folders alone, for the case in list_series where archives beside them would
// otherwise hide them.
std::vector<ChapterSource> chapter_folders(FolderReads& reads, const fs::path& folder) {
  std::vector<ChapterSource> out;
  for (const auto& e : reads.view(folder).entries) {
    const std::string* name = visible(e);
    if (!name || e.type != FileType::Directory) continue;
    fs::path entry = folder / *name;
    if (is_chapter_folder(reads, entry, *name)) out.push_back(folder_record(entry, *name));
  }
  sort_records(out);
  return out;
}

// The stamp of an archive the folder's listing read the own facts of; a link is looked up when its
// layout is taken.
std::optional<FileStamp> known_stamp(FolderReads& reads, const fs::path& folder, std::string_view name) {
  const FileFacts* own = reads.own_facts(folder, name);
  if (!own || own->type != FileType::Regular) return std::nullopt;
  return file_stamp(*own);
}

bool has_archive(const std::vector<ChapterSource>& records) {
  return std::any_of(records.begin(), records.end(),
                     [](const ChapterSource& c) { return c.kind == ChapterKind::Archive; });
}

// A name whose only dot comes first has no extension and stays whole: ".cbz" stays ".cbz", while
// "a.b.cbz" becomes "a.b".
std::string file_stem(const std::string& name) {
  auto dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Adds the numbered archives of the volumes folder whose volume number no archive in the list has
// yet. Archives without a volume number are left out, because there is nothing to compare them by.
void add_volumes_folder_archives(FolderReads& reads, const fs::path& volumes, std::vector<ArchiveItem>& archives) {
  // Filled once, before the loop, from the archives passed in. Two files with the same number
  // inside the volumes folder are therefore both added.
  std::vector<double> present;
  for (const auto& a : archives)
    if (auto v = parse_volume_number(a.name)) present.push_back(*v);
  for (const auto& e : reads.view(volumes).entries) {
    const std::string& bytes = e.name;
    if (bytes.starts_with('.') || e.type != FileType::Regular || !is_chapter_archive_extension(listed_extension(bytes)))
      continue;
    auto v = parse_volume_number(is_valid_utf8(bytes) ? std::string_view(bytes) : std::string_view());
    if (!v) continue;
    bool already = std::any_of(present.begin(), present.end(),
                               [&](double k) { return std::fabs(k - *v) < std::numeric_limits<double>::epsilon(); });
    if (!already) archives.push_back({v, bytes, volumes / bytes, known_stamp(reads, volumes, bytes)});
  }
}

// Archive records in the archives' order, volume archives expanded into their inner chapters.
std::vector<ChapterSource> archive_records(std::vector<ArchiveItem>& archives, ListingRun& run) {
  // Sorting has to come before the loop, since the running chapter numbers below follow this
  // order.
  sort_by_number_then_name(archives, [](const ArchiveItem& a) {
    return std::pair{a.number, std::string_view(a.name)};
  });
  std::vector<ChapterSource> out;
  // The number the next inner chapter gets. Three volumes of four chapters take 1 to 4, 5 to 8 and
  // 9 to 12. An archive that is not split also uses up one position, though its record keeps the
  // number from its own name.
  std::uint64_t position = 1;
  for (const auto& a : archives) {
    std::shared_ptr<const ArchiveLayout> layout;
    if (run.shallow) {
      // The layout stays null in a shallow run, so the archive becomes a single record below.
      // Pending tells the caller that a full listing might split it.
      if (is_zip_name(a.path)) run.pending = true;
    } else {
      layout = a.stamp ? archive_layout(a.path, *a.stamp) : archive_layout(a.path);
    }
    // With fewer than two prefixes there is nothing to tell apart, so the archive stays one
    // chapter without a prefix.
    if (layout && layout->prefixes.size() >= 2) {
      std::string stem = file_stem(a.name);
      auto n = parse_volume_number(stem);
      if (!n) n = first_number(stem);
      std::string volume_label = n ? "Vol " + number_text(*n) + " \u00B7 " : std::string();
      bool flat = layout->shape == LayoutShape::NamePrefixes;
      for (std::size_t k = 0; k < layout->prefixes.size(); ++k) {
        std::uint64_t p = position + k;
        const auto& q = layout->prefixes[k];
        // A flat prefix is labelled by its running position, so after four used positions the next
        // one reads "Ch. 5"; a folder prefix serves as its own label. Only the first chapter may
        // take the loose entries, otherwise the same pages would show up in several chapters.
        out.push_back(ChapterSource{static_cast<double>(p),
                                    flat ? volume_label + "Ch. " + std::to_string(p) : volume_label + q, a.path, q,
                                    k == 0 && layout->takes_loose, flat, ChapterKind::Archive});
      }
      position += layout->prefixes.size();
    } else {
      out.push_back(ChapterSource{a.number, a.name, a.path, std::nullopt, false, false, ChapterKind::Archive});
      position += 1;
    }
  }
  return out;
}

// Collects folders, archives and loose images in one pass and chooses between them only
// afterwards, because an archive may come last in the listing and still outrank everything before
// it.
std::vector<ChapterSource> list_chapters(const fs::path& folder, const std::optional<fs::path>& volumes_folder,
                                         ListingRun& run) {
  std::vector<ChapterSource> folders;
  std::vector<ArchiveItem> archives;
  bool loose_images = false;
  for (const auto& e : run.reads.view(folder).entries) {
    const std::string* name = visible(e);
    if (!name) continue;
    fs::path entry = folder / *name;
    if (e.type == FileType::Directory && !is_tool_output_dir(*name)) {
      if (is_chapter_folder(run.reads, entry, *name)) folders.push_back(folder_record(entry, *name));
      continue;
    }
    auto ext = listed_extension(*name);
    if (is_chapter_archive_extension(ext)) {
      // The extension's own digits ("7z") are no part of the chapter's number.
      auto number = parse_volume_number(*name);
      archives.push_back({number ? number : first_number(file_stem(*name)), *name, std::move(entry),
                          known_stamp(run.reads, folder, *name)});
    } else if (is_image_extension(ext)) {
      loose_images = true;
    }
  }
  // The volumes folder's archives join before the choice below, so a single one of them is enough
  // to make the archives win over chapter folders lying in this folder.
  if (volumes_folder) add_volumes_folder_archives(run.reads, *volumes_folder, archives);
  if (!archives.empty()) return archive_records(archives, run);
  if (!folders.empty()) {
    sort_records(folders);
    return folders;
  }
  // Loose images make the listed folder itself one chapter, numbered 1.
  if (loose_images) return {ChapterSource{1.0, "Chapter 1", folder, std::nullopt, false, false, ChapterKind::Loose}};
  return {};
}

}  // namespace

// The run is not shallow here, so pending cannot be raised and there is nothing to report besides
// the chapters.
std::vector<ChapterSource> chapter_model(const fs::path& folder, const std::optional<fs::path>& volumes_folder) {
  FolderReads reads;
  ListingRun run{reads};
  return list_chapters(folder, volumes_folder, run);
}

// Has to keep the same precedence as list_chapters. The first archive settles the answer, while a
// chapter folder is only remembered, since an archive may still follow it. An unreadable folder
// gives None.
ChapterForm folder_chapter_form(const fs::path& folder) {
  FolderReads reads;
  bool folders = false;
  for (const auto& entry : list_folder(folder).value_or(std::vector<fs::path>{})) {
    auto name = visible_name(entry);
    if (!name) continue;
    if (is_folder(entry)) {
      // Once one chapter folder is known, the short circuit spares reading the others.
      folders = folders || is_chapter_folder(reads, entry, *name);
      continue;
    }
    if (is_chapter_archive_extension(lowercase_extension(entry))) return ChapterForm::Archives;
  }
  return folders ? ChapterForm::Folders : ChapterForm::None;
}

// The comparison is strict: with a threshold of 3, chapter 3 is dropped, while 3.5 and records
// without a number are kept.
std::vector<ChapterSource> chapters_after(const std::vector<ChapterSource>& chapters, double threshold) {
  std::vector<ChapterSource> out;
  for (const auto& c : chapters)
    if (!c.number || *c.number > threshold) out.push_back(c);
  return out;
}

namespace {

// When a volumes folder is found its list is the answer, even an empty one; the "chapters" folder
// is asked only when there is none.
std::vector<ChapterSource> fallback_chapters(const fs::path& series, ListingRun& run) {
  if (auto volumes = find_volumes_dir(run.reads, series)) return list_chapters(*volumes, std::nullopt, run);
  if (run.reads.is_folder(series, "chapters")) {
    if (auto chapters = list_chapters(series / "chapters", std::nullopt, run); !chapters.empty()) return chapters;
  }
  return {};
}

// Tries the places in order and returns from the first that gives chapters. Group folders that
// yield nothing do not end the search; it goes on with the series folder.
std::vector<ChapterSource> list_series(const fs::path& series, bool include_volumes, ListingRun& run) {
  if (auto groups = nested_series_folders(run.reads, series)) {
    std::vector<ChapterSource> all;
    for (const auto& g : *groups) {
      auto part = list_chapters(g, std::nullopt, run);
      all.insert(all.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    }
    if (!all.empty()) {
      // Sorts across all groups, so chapters of different groups are mixed by number instead of
      // staying group by group.
      sort_records(all);
      return all;
    }
  }
  if (!include_volumes) {
    auto loose = list_chapters(series, std::nullopt, run);
    // Without volumes the preference of list_chapters is turned round: chapter folders win over
    // archives beside them, and the archives are listed only when there are no such folders.
    if (has_archive(loose)) {
      if (auto folders = chapter_folders(run.reads, series); !folders.empty()) return folders;
    }
    if (!loose.empty()) return loose;
    return fallback_chapters(series, run);
  }
  std::optional<fs::path> volumes;
  if (!volume_formats(run.reads, series).empty()) {
    // The order of the names decides: the first existing folder that holds volume files is taken
    // and later ones are not looked at.
    for (const char* name : kVolumeFolderNames) {
      if (!run.reads.is_folder(series, name)) continue;
      fs::path candidate = series / name;
      if (has_volume_files(run.reads, candidate)) {
        volumes = candidate;
        break;
      }
    }
  }
  auto listed = list_chapters(series, volumes, run);
  if (listed.empty()) return fallback_chapters(series, run);
  if (has_archive(listed)) return listed;
  // Only folders or loose pages here: organised volumes come first, then the loose chapters past them.
  auto organised_dir = find_volumes_dir(run.reads, series);
  // The volumes folder found may be the series folder itself, whose chapters are already in the
  // list; reading it again would list them twice.
  if (!organised_dir || *organised_dir == series) return listed;
  auto organised = list_chapters(*organised_dir, std::nullopt, run);
  if (organised.empty()) return listed;
  double top = 0;  // numbers are never negative
  for (const auto& c : organised)
    if (c.number && *c.number > top) top = *c.number;
  // With organised numbers up to 12, loose chapters 11 and 12 count as covered and 13 is kept. The
  // rest is appended without sorting again, so unnumbered loose records also come after the
  // volumes.
  auto rest = chapters_after(listed, top);
  organised.insert(organised.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
  return organised;
}

}  // namespace

std::vector<ChapterSource> analyze_series(const fs::path& series, bool include_volumes) {
  FolderReads reads;
  return analyze_series(reads, series, include_volumes, {}).chapters;
}

ChapterListing analyze_series(const fs::path& series, bool include_volumes, ListingOptions options) {
  FolderReads reads;
  return analyze_series(reads, series, include_volumes, options);
}

// When the caller's reads were made for this series folder, the archives directly in it already
// carry their stamps. run.pending must be read after list_series returns, because that call sets
// it.
ChapterListing analyze_series(FolderReads& reads, const fs::path& series, bool include_volumes,
                              ListingOptions options) {
  ListingRun run{reads, options.shallow};
  auto chapters = list_series(series, include_volumes, run);
  return {std::move(chapters), run.pending};
}

}  // namespace pln
