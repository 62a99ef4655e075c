#include "organize/organize_tools.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "archive/archive.hpp"
#include "core/ascii.hpp"
#include "core/path_within.hpp"
#include "core/utf8.hpp"
#include "library/chapters.hpp"
#include "library/library_guard.hpp"
#include "library/listing_cache.hpp"
#include "library/names.hpp"
#include "library/series_volumes.hpp"
#include "platform/held_entry_ops.hpp"
#include "platform/os_error.hpp"
#include "platform/text_case.hpp"

namespace pln {

namespace fs = std::filesystem;

void to_json(Json& j, const OrganizeCandidate& c) {
  j = Json::object();
  j["title"] = c.title;
  j["path"] = c.path;
  j["chapters"] = c.chapters;
  j["organized"] = c.organized;
}

void to_json(Json& j, const VolumeCompleteness& v) {
  j = Json::object();
  j["n"] = v.n;
  j["expected"] = v.expected;
  j["present"] = v.present;
  j["missing"] = v.missing;
}

namespace {

// The tolerance the volume export matches plan chapters with.
bool same_chapter(double a, double b) { return std::fabs(a - b) < 0.000001; }

bool usable_path(const fs::path& p) {
  const std::string& raw = p.native();
  return !raw.empty() && raw.find('\0') == std::string::npos;
}

bool is_folder(const fs::path& p) {
  std::error_code ec;
  return usable_path(p) && fs::is_directory(p, ec);
}

std::string not_a_folder(const fs::path& p) { return fmt::format("Not a folder: {}", path_text(p)); }

}  // namespace

Result<std::vector<OrganizeCandidate>> organize_candidates(const fs::path& root) {
  if (!is_folder(root)) return fail(not_a_folder(root));
  std::error_code ec;
  fs::directory_iterator it(root, ec);
  if (ec) return fail(os_error_text(ec));
  std::vector<std::pair<std::string, OrganizeCandidate>> keyed;  // lower-cased title, candidate
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path folder = it->path();
    std::error_code type_ec;
    if (!it->is_directory(type_ec)) continue;
    auto name = utf8_file_name(folder);
    if (!name || name->empty() || name->front() == '.') continue;
    if (is_tool_output_dir(*name) || is_chapter_name(*name)) continue;
    const auto chapters = analyze_series(folder, true);
    if (chapters.empty()) continue;
    keyed.emplace_back(unicode_lowercase(*name), OrganizeCandidate{*name, path_text(folder), chapters.size(),
                                                                   !list_series_volumes(folder).empty()});
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<OrganizeCandidate> out;
  out.reserve(keyed.size());
  for (auto& [_, c] : keyed) out.push_back(std::move(c));
  return out;
}

namespace {

// The chapter numbers a whole archive names inside it: its top-level folders', else its pages' numeric name
// prefixes ("0003_012.jpg" is chapter 3); empty when its names tell none.
std::vector<double> inner_chapter_numbers(const fs::path& archive) {
  std::set<std::string> folders, prefixes;
  for (const auto& e : list_archive_images(archive)) {
    if (auto slash = e.name.find('/'); slash != std::string::npos) {
      folders.insert(e.name.substr(0, slash));
      continue;
    }
    const auto underscore = e.name.find('_');
    if (underscore != std::string::npos && underscore > 0 &&
        std::all_of(e.name.begin(), e.name.begin() + static_cast<std::ptrdiff_t>(underscore), ascii_digit))
      prefixes.insert(e.name.substr(0, underscore));
  }
  std::vector<double> out;
  for (const auto& name : folders.empty() ? prefixes : folders)
    if (auto n = first_number(name)) out.push_back(*n);
  std::sort(out.begin(), out.end());
  return out;
}

const PlanVolume* plan_volume_of(const std::vector<PlanVolume>& plan, const fs::path& archive) {
  const auto name = utf8_file_name(archive);
  const auto volume = name ? parse_volume_number(*name) : std::nullopt;
  if (!volume) return nullptr;
  auto match = std::find_if(plan.begin(), plan.end(), [&](const PlanVolume& v) { return same_chapter(v.n, *volume); });
  return match == plan.end() ? nullptr : &*match;
}

bool planned_in(const PlanVolume& volume, double x) {
  return std::any_of(volume.chapters.begin(), volume.chapters.end(), [&](double c) { return same_chapter(c, x); });
}

}  // namespace

Result<std::vector<VolumeCompleteness>> plan_completeness(const fs::path& series, const std::vector<PlanVolume>& plan) {
  if (!is_folder(series)) return fail(not_a_folder(series));
  const ChapterList listed = list_chapters(series);
  const auto& chapters = *listed;
  std::vector<double> present;  // the chapter numbers the series holds, as the plan numbers them

  for (std::size_t i = 0; i < chapters.size();) {
    const auto& first = chapters[i];
    std::size_t end = i + 1;
    if (first.kind == ChapterKind::Archive && first.prefix)
      while (end < chapters.size() && chapters[end].prefix && chapters[end].path == first.path) ++end;
    const PlanVolume* volume = first.kind == ChapterKind::Archive ? plan_volume_of(plan, first.path) : nullptr;
    if (!volume) {
      for (std::size_t k = i; k < end; ++k)
        if (chapters[k].number) present.push_back(*chapters[k].number);
    } else if (first.prefix) {
      // Chapters inside one volume archive are that plan volume's chapters, in order.
      for (std::size_t k = i; k < end && k - i < volume->chapters.size(); ++k)
        present.push_back(volume->chapters[k - i]);
    } else {
      // A whole archive named as a plan volume holds the chapters its names tell when the plan has them
      // there, else as many of the volume's chapters, in order; one that tells none holds the first. Its
      // volume number is no chapter's.
      auto inner = inner_chapter_numbers(first.path);
      if (!inner.empty() && std::all_of(inner.begin(), inner.end(), [&](double x) { return planned_in(*volume, x); }))
        present.insert(present.end(), inner.begin(), inner.end());
      else
        for (std::size_t k = 0; k < std::max<std::size_t>(1, inner.size()) && k < volume->chapters.size(); ++k)
          present.push_back(volume->chapters[k]);
    }
    i = end;
  }

  std::vector<VolumeCompleteness> out;
  out.reserve(plan.size());
  for (const auto& volume : plan) {
    VolumeCompleteness v{volume.n, volume.chapters.size(), 0, {}};
    for (double x : volume.chapters) {
      const bool found = std::any_of(present.begin(), present.end(), [&](double n) { return same_chapter(n, x); });
      if (found)
        ++v.present;
      else
        v.missing.push_back(x);
    }
    out.push_back(std::move(v));
  }
  return out;
}

Result<std::uint64_t> undo_organize(const std::vector<fs::path>& roots, const fs::path& series,
                                    const std::vector<std::string>& files, const TrashMover& trash) {
  std::error_code ec;
  if (!usable_path(series)) return fail(fmt::format("Could not open series folder: {}", os_error_text(ENOENT)));
  (void)fs::canonical(series, ec);  // the reason a missing or unreadable folder is not opened
  if (ec) return fail(fmt::format("Could not open series folder: {}", os_error_text(ec)));
  // Resolved once: every file must lie below this folder as resolved now, and is held open from there.
  const auto guarded = guarded_folder(series.native(), roots);
  if (!guarded) return fail(fmt::format("Refusing to delete a file outside your library: {}", path_text(series)));
  const fs::path& root = *guarded;
  struct Planned {
    const std::string* passed;
    HeldEntry held;
    FileFacts facts;  // of what was checked
  };
  std::vector<Planned> plan;
  std::set<fs::path> folders;
  auto output_folder = [](const fs::path& folder) {
    const std::string name = ascii_lower(file_name_bytes(folder));
    return name.size() >= 8 && name.starts_with("volumes ");
  };
  for (const auto& text : files) {
    const fs::path file(text);
    const std::string refused = fmt::format("Refusing to delete a file outside Pagelin output: {}", text);
    const std::string ext = lowercase_extension(file);
    const bool volume_kind = is_volume_file_extension(ext);
    if (!usable_path(file)) continue;
    const auto status = fs::status(file, ec);  // links followed: a link to a volume
    if (fs::exists(status) && !fs::is_regular_file(status)) continue;
    if (!fs::is_regular_file(status)) {
      // Nothing there: judged on the path as written, so that one that could never be ours is refused
      // rather than passed over, and only a volume of our own that is gone already counts as gone.
      const fs::path written = fs::absolute(file, ec).lexically_normal();
      const bool climbs = std::any_of(file.begin(), file.end(), [](const fs::path& part) { return part == ".."; });
      const bool inside = path_below(written.parent_path(), fs::absolute(series, ec).lexically_normal()) ||
                          path_below(written.parent_path(), root);
      if (climbs || !inside || !volume_kind || !output_folder(written.parent_path())) return fail(refused);
      continue;
    }
    const fs::path parent = file.parent_path();
    if (parent.empty()) return fail("Invalid output file path");
    const fs::path folder = fs::canonical(parent, ec);
    if (ec) return fail(os_error_text(ec));
    const bool ours = path_below(folder, root) && output_folder(folder) && volume_kind;
    if (!ours) return fail(refused);
    // The file itself (a link is moved as the link) is held now, in the folder that was checked.
    auto held = HeldEntry::open(folder / file.filename());
    if (!held) return fail(refused);
    auto facts = held->facts();
    if (!facts) continue;
    folders.insert(folder);
    plan.push_back({&text, std::move(*held), *facts});
  }
  std::uint64_t removed = 0;
  for (const auto& p : plan) {
    if (!p.held.facts()) continue;  // gone meanwhile
    Status moved = still_the_same(p.held, p.facts) ? trash(p.held) : fail("it changed while being deleted");
    if (!moved) return fail(fmt::format("Could not remove {}: {}", *p.passed, moved.error()));
    ++removed;
  }
  for (const auto& folder : folders)
    if (auto held = HeldEntry::open(folder)) remove_held_if_empty_folder(*held);
  return removed;
}

}  // namespace pln
