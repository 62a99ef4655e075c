/*
 * Turns an ordered list of chapters into one list of page images, all held in memory. Folders go
 * through the page road; archives are tried as zip first and, when that yields nothing, walked
 * entry by entry. The pages are then renumbered across the volume, and the first chapter without
 * pages ends the run with an error.
 */
#include "organize/page_collection.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "archive/archive.hpp"
#include "archive/entry_reader.hpp"
#include "pages/page_access.hpp"

namespace pln {

namespace {

using Pages = std::vector<PageBytes>;

// By central-directory index; entries sorted by their full names.
Pages zip_pages(const ChapterSource& chapter) {
  std::vector<ZipPageEntry> kept;
  for (auto& e : zip_page_entries(chapter.path))
    if (is_image_name(e.name) && entry_in_chapter(e.name, chapter.prefix, chapter.takes_loose, chapter.flat_prefix))
      kept.push_back(std::move(e));
  // Sorted before page_name replaces the full entry name; equal names keep their directory order.
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  Pages out;
  for (const auto& e : kept)
    if (auto bytes = read_zip_page(chapter.path, e.index, e.name))
      out.push_back({page_name(e.name), std::move(*bytes)});
  return out;
}

// Every other kind, walked once from the start; pages sorted by their file names.
Pages streamed_pages(const ChapterSource& chapter) {
  Pages out;
  auto kind = file_archive_kind(chapter.path);
  if (!kind) return out;
  auto reader = open_entry_reader(chapter.path, *kind);
  if (!reader) return out;
  EntryHeader header;
  // Any other step ends the walk, so pages read before a damaged spot are kept.
  while (reader->next(header) == WalkStep::Entry) {
    if (!header.readable || !is_image_name(header.name)) {
      if (!reader->skip()) break;
      continue;
    }
    if (auto bytes = reader->read()) out.push_back({page_name(header.name), std::move(*bytes)});
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return out;
}

Pages chapter_pages(const ChapterSource& chapter) {
  // Folders (and loose pages) through the page road, which never follows a link out of the series.
  if (chapter.kind != ChapterKind::Archive) return folder_chapter_pages(chapter);
  Pages pages = zip_pages(chapter);
  // The streamed walk does not filter by prefix, so a prefixed chapter would receive the pages of
  // the whole archive.
  if (pages.empty() && !chapter.prefix) pages = streamed_pages(chapter);
  return pages;
}

}  // namespace

std::string chapter_without_pages(const ChapterSource& chapter) {
  return fmt::format(
      "{} gave no pages: it is damaged, cut short or not an archive Pagelin reads, so its volume was not made",
      chapter.label);
}

// With no chapters the loop never runs, so the answer is an empty list and nothing divides by
// zero.
Result<std::vector<VolumePage>> collect_volume_pages(const std::vector<ChapterSource>& chapters, const StepSink& step) {
  std::vector<VolumePage> out;
  const std::size_t n = chapters.size();
  for (std::size_t c = 1; c <= n; ++c) {
    Pages pages = chapter_pages(chapters[c - 1]);
    if (pages.empty()) return fail(chapter_without_pages(chapters[c - 1]));
    // The page number runs on across chapters: if chapter 1 gave 10 pages, chapter 2 starts at
    // "002_0011_".
    for (auto& page : pages)
      out.push_back({fmt::format("{:03}_{:04}_{}", c, out.size() + 1, page.name), std::move(page.bytes)});
    // Integer division rounds down: three chapters report 13, 21 and 30.
    if (step) step(unsigned(5 + 25 * c / n));
  }
  return out;
}

}  // namespace pln
