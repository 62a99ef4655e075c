// Planning a page edit: the kept list checked, every output page given its place (an existing chapter of
// the unit or a new volume), its name and its transform, and the path of every new volume. Nothing is
// written; the file system is only asked whether a new volume's path is free.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "page_edit/records.hpp"
#include "page_edit/trim.hpp"
#include "page_edit/units.hpp"

namespace pln {

struct PageTransform {
  HalfSelector half = HalfSelector::Whole;
  std::optional<std::array<float, 4>> crop;  // left, top, right, bottom, each 0..0.45
  std::uint32_t rotation = 0;                // 0, 90, 180 or 270, clockwise
  bool any() const { return rotation != 0 || half != HalfSelector::Whole || crop.has_value(); }
  PageCut cut() const { return {half, crop, rotation}; }
  friend bool operator==(const PageTransform&, const PageTransform&) = default;
};

// Rotation to a multiple of 90 in 0..270, crop values made finite and clamped to 0..0.45 (and dropped
// when none reaches 0.001).
PageTransform normalize_transform(const PageEditKeep& keep);

struct PageTarget {
  bool new_volume = false;
  std::uint64_t value = 0;  // the series chapter index, or the new volume's number
  friend bool operator==(const PageTarget&, const PageTarget&) = default;
};

struct PlannedPage {
  std::uint64_t position = 0;
  std::filesystem::path target;  // the archive or image folder the page will live in
  std::string planned_name;      // entry name, or a folder page's full path
  std::string final_name;        // set when the edit is applied
  std::uint64_t source = 0;      // page id in the unit
  PageTransform transform;
};

struct NewVolumePlan {
  std::string name;
  std::filesystem::path path;
  bool archive = false;
};

struct EditPlan {
  std::vector<std::uint32_t> uses;  // per unit page
  std::uint64_t deleted = 0;
  std::vector<std::uint64_t> unit_chapters;  // distinct chapter indices in page order
  std::vector<PageTarget> targets;           // per output position
  std::vector<PlannedPage> pages;            // by output position
  std::vector<NewVolumePlan> volumes;        // by number
};

// `series` is the series folder: a new volume made of loose pages goes inside it.
Result<EditPlan> plan_edit(const std::vector<UnitPage>& pages, const std::vector<PageEditKeep>& keep,
                           const std::filesystem::path& series);

// Nothing deleted, and every output page stays where and as it is.
bool plan_in_place(const EditPlan& plan, const std::vector<UnitPage>& pages);

// "." and the suffix before the last "." of the file-name part, or appended when it has none.
std::string insert_name_suffix(std::string_view name, std::string_view suffix);

}  // namespace pln
