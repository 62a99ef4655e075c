/*
 * Turns the user's list of kept pages into a full plan of which file each output page goes to,
 * under what name and with what transform, without writing anything. plan_edit validates the list,
 * gives each entry a target chapter or new volume, names the outputs target by target, and finally
 * sorts them back into list order. Throughout, an output is identified by its index in `keep`, and
 * plan.targets runs parallel to that list. plan_in_place then tells whether a finished plan would
 * change anything.
 */
#include "page_edit/plan.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <cmath>
#include <map>

#include "core/ascii.hpp"
#include "core/unicode_space.hpp"
#include "library/names.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kInvalid = "Invalid page list";

struct Use {
  std::uint32_t count = 0;
  bool whole = false;
  bool left = false, right = false;
};

// A page may be kept whole once, or as a left half, a right half or one of each. Left plus right
// passes with a count of 2; whole plus left fails in either order, and so does left twice. The
// naming code below relies on the count never passing 2.
Result<std::vector<Use>> check_keep(std::size_t n, const std::vector<PageEditKeep>& keep) {
  std::vector<Use> uses(n);
  for (const auto& k : keep) {
    if (k.id >= n) return fail(std::string(kInvalid));
    Use& u = uses[k.id];
    if (!k.half) {
      if (u.count > 0) return fail(std::string(kInvalid));
      u.whole = true;
    } else if (*k.half == "left" || *k.half == "right") {
      bool& taken = *k.half == "left" ? u.left : u.right;
      if (u.whole || taken) return fail(std::string(kInvalid));
      taken = true;
    } else {
      return fail(std::string(kInvalid));
    }
    ++u.count;
  }
  if (keep.empty()) return fail("Keep at least one page.");
  return uses;
}

std::string file_part_extension(std::string_view name) {
  auto cut = name.find_last_of("/\\");
  std::string_view part = cut == std::string_view::npos ? name : name.substr(cut + 1);
  return lowercase_extension(fs::path(std::string(part)));
}

}  // namespace

PageTransform normalize_transform(const PageEditKeep& keep) {
  PageTransform t;
  // The remainder of a negative number is negative in C++, hence the added turn: -90 becomes 270,
  // and 450 becomes 90. The next line rounds down to a quarter turn, so 100 also becomes 90.
  std::int64_t r = ((std::int64_t(keep.rotate) % 360) + 360) % 360;
  t.rotation = std::uint32_t(r / 90 * 90);
  t.half = half_selector(keep.half);
  if (keep.crop) {
    std::array<float, 4> c = *keep.crop;
    bool any = false;
    for (float& v : c) {
      // NaN has to go before the clamp, which cannot order it.
      if (!std::isfinite(v)) v = 0;
      // With 0.45 as the limit, two edges together take at most 0.9, so some of the image is left.
      v = std::clamp(v, 0.0f, 0.45f);
      // A crop counts only if at least one edge reaches 0.001; otherwise the whole crop is dropped
      // and the page can still pass as unchanged.
      any = any || v >= 0.001f;
    }
    if (any) t.crop = c;
  }
  return t;
}

std::string insert_name_suffix(std::string_view name, std::string_view suffix) {
  auto cut = name.find_last_of("/\\");
  std::size_t start = cut == std::string_view::npos ? 0 : cut + 1;
  auto dot = name.rfind('.');
  // A dot in a folder name is not an extension: "ch.1/p" with suffix "1" gives "ch.1/p.1", while
  // "ch.1/p.jpg" gives "ch.1/p.1.jpg".
  if (dot == std::string_view::npos || dot < start) return fmt::format("{}.{}", name, suffix);
  return fmt::format("{}.{}{}", name.substr(0, dot), suffix, name.substr(dot));
}

Result<EditPlan> plan_edit(const std::vector<UnitPage>& pages, const std::vector<PageEditKeep>& keep,
                           const fs::path& series) {
  EditPlan plan;
  auto uses = TRY(check_keep(pages.size(), keep));
  for (const auto& u : uses) {
    plan.uses.push_back(u.count);
    if (u.count == 0) ++plan.deleted;
  }
  for (const auto& p : pages)
    if (std::find(plan.unit_chapters.begin(), plan.unit_chapters.end(), p.chapter_index) == plan.unit_chapters.end())
      plan.unit_chapters.push_back(p.chapter_index);

  // Targets.
  std::vector<std::string> volume_names;
  // A single entry with a destination makes destinations compulsory for the whole list; an entry
  // without one is then invalid.
  bool directed = std::any_of(keep.begin(), keep.end(), [](const auto& k) { return k.chapter || k.new_volume; });
  if (!directed) {
    // Without destinations each chapter keeps its number of outputs, and slots are dealt in page
    // order, not list order. With pages 0 and 1 in chapter 0 and page 2 in chapter 1, the list 2,
    // 0, 1 gets chapters 0, 0, 1: page 2 moves to chapter 0 and page 1 to chapter 1.
    for (std::size_t i = 0; i < pages.size(); ++i)
      for (std::uint32_t u = 0; u < plan.uses[i]; ++u) plan.targets.push_back({false, pages[i].chapter_index});
  } else {
    for (const auto& k : keep) {
      if (k.new_volume) {
        std::string name(trim_unicode_space(*k.new_volume));
        auto it = std::find(volume_names.begin(), volume_names.end(), name);
        if (it == volume_names.end()) it = volume_names.insert(volume_names.end(), name);
        // For a new volume the value is an index into volume_names, for a chapter it is the
        // chapter index. Entries whose trimmed names match share one volume.
        plan.targets.push_back({true, std::uint64_t(it - volume_names.begin())});
      } else if (k.chapter) {
        plan.targets.push_back({false, *k.chapter});
      } else {
        return fail(std::string(kInvalid));
      }
    }
  }

  // Chapters keep their order.
  std::size_t previous = 0;
  for (const auto& t : plan.targets) {
    if (t.new_volume) continue;
    auto it = std::find(plan.unit_chapters.begin(), plan.unit_chapters.end(), t.value);
    if (it == plan.unit_chapters.end()) return fail(std::string(kInvalid));
    auto pos = std::size_t(it - plan.unit_chapters.begin());
    // Positions in the unit may only stay or rise: chapters 0, 0, 1 pass, 0, 1, 0 fails.
    // New-volume entries in between are skipped.
    if (pos < previous) return fail("Each chapter's pages must stay together.");
    previous = pos;
  }

  auto planned = [&](std::size_t out, fs::path target, std::string name) {
    plan.pages.push_back({out, std::move(target), std::move(name), "", keep[out].id, normalize_transform(keep[out])});
  };

  // Existing chapters.
  for (auto c : plan.unit_chapters) {
    std::vector<std::size_t> outputs;
    for (std::size_t k = 0; k < plan.targets.size(); ++k)
      if (!plan.targets[k].new_volume && plan.targets[k].value == c) outputs.push_back(k);
    if (outputs.empty()) continue;
    std::vector<std::size_t> sources;
    for (std::size_t j = 0; j < pages.size(); ++j)
      if (pages[j].chapter_index == c) sources.push_back(j);
    std::vector<std::string> names;
    // Names are collected in source order but handed out in output order, so the files sort in the
    // new reading order. Keeping c then a from a, b, c yields the names a and c: page c is stored
    // as a, and page a as c.
    for (auto j : sources) {
      auto count = std::count_if(outputs.begin(), outputs.end(), [&](std::size_t k) { return keep[k].id == j; });
      if (count == 1) names.push_back(pages[j].entry);
      if (count == 2) {
        names.push_back(insert_name_suffix(pages[j].entry, "1"));
        names.push_back(insert_name_suffix(pages[j].entry, "2"));
      }
    }
    // The counts differ when a page came from another chapter, since only this chapter's own pages
    // gave names. Names are then reused from the start; if they run short, the last one is split.
    // Two sources and four outputs give a, b.000, b.001 and b.002.
    if (names.size() != outputs.size()) {
      names.clear();
      const std::size_t S = sources.size(), P = outputs.size();
      if (S >= P) {
        for (std::size_t i = 0; i < P; ++i) names.push_back(pages[sources[i]].entry);
      } else {
        for (std::size_t i = 0; i + 1 < S; ++i) names.push_back(pages[sources[i]].entry);
        for (std::size_t i = 0; i < P - S + 1; ++i)
          names.push_back(insert_name_suffix(pages[sources[S - 1]].entry, fmt::format("{:03}", i)));
      }
    }
    const fs::path target = pages[sources.front()].source;
    for (std::size_t i = 0; i < outputs.size(); ++i) planned(outputs[i], target, names[i]);
  }

  // New volumes.
  for (std::size_t v = 0; v < volume_names.size(); ++v) {
    const std::string& name = volume_names[v];
    // The name must be a single path component, or the volume could land outside the chosen
    // folder.
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos)
      return fail(fmt::format("“{}” can't be used as a volume name.", name));
    std::vector<std::size_t> outputs;
    for (std::size_t k = 0; k < plan.targets.size(); ++k)
      if (plan.targets[k].new_volume && plan.targets[k].value == v) outputs.push_back(k);
    // The first page sent to a volume decides where it lies and whether it is a CBZ or a folder,
    // even if later pages come from elsewhere.
    const UnitPage& first = pages[keep[outputs.front()].id];
    // Loose pages lie in the series folder itself: their new volume goes inside it, not beside it.
    fs::path folder = same_path(first.source, series) ? series : first.source.parent_path();
    NewVolumePlan vol{name, first.archive ? folder / (name + ".cbz") : folder / name, first.archive};
    std::error_code ec;
    // symlink_status looks at the link itself, so a link with a missing target still counts as
    // taken.
    bool taken = fs::exists(fs::symlink_status(vol.path, ec));
    // Two names that differ only in letter case could name one file on some file systems.
    for (const auto& other : plan.volumes)
      taken = taken || (same_path(other.path.parent_path(), vol.path.parent_path()) &&
                        ascii_lower(other.path.filename().native()) == ascii_lower(vol.path.filename().native()));
    if (taken) return fail(fmt::format("{} already exists — pick another name for the new volume.", vol.path.string()));
    for (std::size_t j = 0; j < outputs.size(); ++j) {
      // Numbering starts at 0001 and follows list order; only the extension survives from the old
      // name.
      std::string file = fmt::format("{:04}.{}", j + 1, file_part_extension(pages[keep[outputs[j]].id].entry));
      planned(outputs[j], vol.path, vol.archive ? file : (vol.path / file).string());
    }
    plan.volumes.push_back(std::move(vol));
  }

  // Pages were added chapter by chapter and then volume by volume; sorting restores the order of
  // the list.
  std::sort(plan.pages.begin(), plan.pages.end(), [](const auto& a, const auto& b) { return a.position < b.position; });
  return plan;
}

// True when no page is dropped and each output keeps its file, name and pixels. Two swapped pages
// fail because they trade names, and a page kept as two halves fails on its suffixed names.
bool plan_in_place(const EditPlan& plan, const std::vector<UnitPage>& pages) {
  if (plan.deleted != 0) return false;
  return std::all_of(plan.pages.begin(), plan.pages.end(), [&](const PlannedPage& p) {
    const UnitPage& s = pages[p.source];
    return same_path(p.target, s.source) && p.planned_name == s.entry && !p.transform.any();
  });
}

}  // namespace pln
