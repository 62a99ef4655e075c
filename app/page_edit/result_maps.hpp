// The maps an edit answers so the front end can keep the reader's place: where every old page went
// (a deleted page points where the reader continues), which chapter index became which, warnings about
// new volumes that sort before their source, and the reverse maps an undo answers.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "library/chapter_source.hpp"
#include "page_edit/plan.hpp"

namespace pln {

struct PagePosition {
  PageTarget target;
  std::uint64_t page = 0;
};

struct FirstRemapEntry {
  std::uint64_t old_chapter = 0;
  std::uint64_t old_page = 0;
  PagePosition to;
};

// Per unit page: where the first output using it lands (counted per target in output order); none when
// the page is deleted.
std::vector<std::optional<PagePosition>> new_positions(const EditPlan& plan, std::size_t page_count);

// One entry per unit page, in page order. A deleted page takes the position of the next kept page, or of
// the nearest kept one before it when none follows.
std::vector<FirstRemapEntry> first_remap(const std::vector<UnitPage>& pages,
                                         const std::vector<std::optional<PagePosition>>& positions);

struct ResultMaps {
  PageRemap remap;
  ChapterMap chapter_map;
  std::vector<std::string> warnings;
};

// [before, after] for each chapter of `before` found again by its path and inner part; a chapter of an
// archive in `replaced` is looked for under the CBZ of the same stem.
ChapterMap chapter_map(const std::vector<ChapterSource>& before, const std::vector<ChapterSource>& after,
                       const std::vector<std::filesystem::path>& replaced = {});

// `replaced`: source archives the edit replaced by a CBZ of the same stem.
ResultMaps result_maps(const std::vector<UnitPage>& pages, const EditPlan& plan,
                       const std::vector<FirstRemapEntry>& first, const std::vector<ChapterSource>& before,
                       const std::vector<ChapterSource>& after, const std::vector<std::filesystem::path>& replaced);

// Per kept page, in page order, its remap entry turned around.
PageRemap undo_remap(const PageRemap& remap, const EditPlan& plan);
ChapterMap reversed(const ChapterMap& map);

}  // namespace pln
