/*
 * Works out where pages and chapters went after an edit. new_positions counts the output pages
 * into their targets, first_remap gives deleted pages a neighbour's place, and result_maps turns
 * the targets into chapter indices of the new listing. Chapters are matched between the two
 * listings by path and inner part, because their indices may shift when volumes come or go. Undo
 * takes the finished maps and turns them around. Nothing here touches the disk.
 */
#include "page_edit/result_maps.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <map>

namespace pln {

namespace fs = std::filesystem;

namespace {

// Both parts must agree: one archive can hold several chapters that differ only in their prefix,
// and a chapter without a prefix matches only another without one.
bool same_key(const ChapterSource& c, const fs::path& path, const std::optional<std::string>& inner) {
  return same_path(c.path, path) && c.prefix == inner;
}

// When two chapters share a key the later one counts.
std::optional<std::uint64_t> find_after(const std::vector<ChapterSource>& after, const fs::path& path,
                                        const std::optional<std::string>& inner) {
  // Counts down with the test before the decrement, so the unsigned index never wraps and an empty
  // list ends at once.
  for (std::size_t i = after.size(); i-- > 0;)
    if (same_key(after[i], path, inner)) return i;
  return std::nullopt;
}

// Gives the path a file has after the edit: with "01.cbr" in `replaced`, its chapters are looked
// up under "01.cbz". Other paths come back unchanged.
fs::path key_path(const fs::path& p, const std::vector<fs::path>& replaced) {
  bool was_replaced = std::any_of(replaced.begin(), replaced.end(), [&](const fs::path& r) { return same_path(r, p); });
  return was_replaced ? fs::path(p).replace_extension("cbz") : p;
}

}  // namespace

ChapterMap chapter_map(const std::vector<ChapterSource>& before, const std::vector<ChapterSource>& after,
                       const std::vector<fs::path>& replaced) {
  ChapterMap out;
  // A chapter that isn't found leaves no entry, so the map can be shorter than `before` and must
  // be searched by its first number, not indexed.
  for (std::uint64_t i = 0; i < before.size(); ++i)
    if (auto found = find_after(after, key_path(before[i].path, replaced), before[i].prefix))
      out.push_back({i, *found});
  return out;
}

std::vector<std::optional<PagePosition>> new_positions(const EditPlan& plan, std::size_t page_count) {
  std::vector<std::optional<PagePosition>> out(page_count);
  // A plain list searched in turn, as PageTarget has equality but no ordering.
  std::vector<std::pair<PageTarget, std::uint64_t>> counters;
  for (const auto& p : plan.pages) {
    const PageTarget& t = plan.targets[p.position];
    auto it = std::find_if(counters.begin(), counters.end(), [&](const auto& c) { return c.first == t; });
    if (it == counters.end()) it = counters.insert(counters.end(), {t, 0});
    // Only the first use of a page is recorded, but the counter moves on for repeats too. With
    // outputs A, B, A from sources 5, 5, 7, page 5 lands at A 0 and page 7 at A 1.
    if (p.source < page_count && !out[p.source]) out[p.source] = PagePosition{t, it->second};
    ++it->second;
  }
  return out;
}

std::vector<FirstRemapEntry> first_remap(const std::vector<UnitPage>& pages,
                                         const std::vector<std::optional<PagePosition>>& positions) {
  std::vector<FirstRemapEntry> out;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    // `positions` must be at least as long as `pages`. With pages 0 and 3 kept out of 0 to 5,
    // pages 1 and 2 look forward to 3, and pages 4 and 5 find nothing ahead and fall back to 3.
    const std::optional<PagePosition>* to = &positions[i];
    for (std::size_t j = i + 1; !*to && j < positions.size(); ++j) to = &positions[j];
    for (std::size_t j = i; !*to && j-- > 0;) to = &positions[j];
    if (!*to) continue;  // nothing kept at all: planning refuses that
    out.push_back({pages[i].chapter_index, pages[i].page_index, **to});
  }
  return out;
}

ResultMaps result_maps(const std::vector<UnitPage>& pages, const EditPlan& plan,
                       const std::vector<FirstRemapEntry>& first, const std::vector<ChapterSource>& before,
                       const std::vector<ChapterSource>& after, const std::vector<fs::path>& replaced) {
  ResultMaps out;
  out.chapter_map = chapter_map(before, after, replaced);
  std::map<std::uint64_t, std::uint64_t> chapters;
  for (const auto& [i, j] : out.chapter_map) chapters[i] = j;
  std::map<std::uint64_t, std::uint64_t> volumes;
  for (std::uint64_t k = 0; k < plan.volumes.size(); ++k) {
    const NewVolumePlan& vol = plan.volumes[k];
    // A new volume is looked up without an inner part, as one chapter of its own.
    auto v = find_after(after, vol.path, std::nullopt);
    if (!v) continue;
    volumes[k] = *v;
    auto first_page = std::find_if(plan.pages.begin(), plan.pages.end(),
                                   [&](const PlannedPage& p) { return same_path(p.target, vol.path); });
    if (first_page == plan.pages.end()) continue;
    // The source of the volume's first page may itself have become a CBZ, so its path goes through
    // key_path before the search. The first match is the lowest index of that file: a volume at 2
    // with its source at 3 gets the warning.
    fs::path from = key_path(pages[first_page->source].source, replaced);
    auto s = std::find_if(after.begin(), after.end(), [&](const ChapterSource& c) { return same_path(c.path, from); });
    if (s != after.end() && *v < std::uint64_t(s - after.begin()))
      out.warnings.push_back(
          fmt::format("“{}” sorts before the volume it came from, so it reads first. Rename it so it sorts after "
                      "(e.g. add a letter after the number: 01a).",
                      vol.name));
  }
  for (const auto& e : first) {
    // Until here the value is either an index in the old listing or a new volume's number, and
    // both must become an index in the new listing. If old chapter 4 is now 5, a page kept in 4
    // gets 5; without a mapping the old index stays.
    std::uint64_t chapter = e.to.target.value;
    if (e.to.target.new_volume) {
      // A volume missing from the new listing: the page stays counted under the chapter it came from.
      auto v = volumes.find(chapter);
      if (v != volumes.end()) {
        chapter = v->second;
      } else {
        auto c = chapters.find(e.old_chapter);
        chapter = c != chapters.end() ? c->second : e.old_chapter;
      }
    } else if (auto c = chapters.find(chapter); c != chapters.end()) {
      chapter = c->second;
    }
    out.remap.push_back({e.old_chapter, e.old_page, chapter, e.to.page});
  }
  return out;
}

// Relies on the remap having one entry per unit page, so that `i` means the same page in both
// lists. Deleted pages are skipped because their entries point at another page's place. For
// example, [2, 5, 3, 0] becomes [3, 0, 2, 5].
PageRemap undo_remap(const PageRemap& remap, const EditPlan& plan) {
  PageRemap out;
  for (std::size_t i = 0; i < remap.size() && i < plan.uses.size(); ++i)
    if (plan.uses[i] > 0) out.push_back({remap[i][2], remap[i][3], remap[i][0], remap[i][1]});
  return out;
}

// Keeps the order of the input, so the result need not be sorted by its new first number.
ChapterMap reversed(const ChapterMap& map) {
  ChapterMap out;
  for (const auto& [a, b] : map) out.push_back({b, a});
  return out;
}

}  // namespace pln
