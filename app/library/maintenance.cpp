#include "library/maintenance.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>

#include "core/path_within.hpp"
#include "library/chapters.hpp"
#include "library/folder_list.hpp"
#include "library/names.hpp"
#include "library/scanning.hpp"
#include "library/series_volumes.hpp"
#include "library/walks.hpp"
#include "platform/file_facts.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

bool has_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

bool visible(const std::optional<std::string>& name) { return name && !name->empty() && !name->starts_with('.'); }

}  // namespace

Result<std::vector<std::string>> list_subfolders(const std::string& path) {
  auto entries = has_nul(path) ? fail(std::make_error_code(std::errc::invalid_argument).message()) : read_folder(path);
  if (!entries) return fail("Can't open " + path + ": " + entries.error());
  std::vector<std::string> names;
  for (const auto& entry : *entries) {
    auto name = utf8_file_name(entry);
    if (visible(name) && is_folder(entry)) names.push_back(std::move(*name));
  }
  sort_by_lowercase(names, [](const std::string& s) -> const std::string& { return s; });
  return names;
}

Result<std::uint64_t> library_bytes(const std::string& root) {
  if (names_folder(root)) return folder_bytes(root);
  if (!root.empty() && !has_nul(root)) {
    std::error_code ec;
    if (fs::exists(root, ec)) {
      auto facts = file_facts(root, true);
      return facts ? facts->size : 0;
    }
  }
  return fail("Not found: " + root);
}

// ---- delete_series ---------------------------------------------------------------------------------

namespace {

// The passed text without trailing separators and "." components, so that a link named with a
// trailing "/" is still the link and not its target.
std::string without_trailing_parts(std::string text) {
  for (;;) {
    if (text.size() > 1 && text.ends_with('/')) {
      text.pop_back();
    } else if (text.size() > 2 && text.ends_with("/.")) {
      text.resize(text.size() - 2);
    } else {
      return text;
    }
  }
}

// Strictly inside some root, and neither a root itself nor a folder holding one.
bool deletable(const fs::path& canonical, const std::vector<fs::path>& roots) {
  const auto below = [&](const fs::path& root) { return path_strictly_below(canonical, root); };
  const auto holds = [&](const fs::path& root) { return path_within(canonical, root); };
  return std::ranges::any_of(roots, below) && std::ranges::none_of(roots, holds);
}

}  // namespace

Result<std::vector<std::string>> delete_series(const std::vector<std::string>& library_roots,
                                               const std::vector<std::string>& paths, const TrashMover& trash) {
  std::vector<fs::path> roots;
  for (const auto& r : library_roots) {
    if (r.empty() || has_nul(r) || !fs::path(r).is_absolute()) continue;  // "." is wherever we run from
    if (auto c = canonical_or_none(r)) roots.push_back(std::move(*c));
  }
  if (roots.empty()) return fail("Library folder not found.");
  // Every path is checked before anything moves, so a refusal leaves the whole list in place.
  struct Planned {
    const std::string* passed;
    fs::path moved;
    FileFacts facts;  // of what was checked
  };
  std::vector<Planned> plan;
  for (const auto& passed : paths) {
    if (passed.empty() || has_nul(passed)) continue;  // names nothing that can be resolved
    const std::string refused = "Refusing to delete a folder outside your library: " + passed;
    const fs::path named(without_trailing_parts(passed));
    if (!named.is_absolute()) return fail(refused);
    auto own = file_facts(named, false);
    if (!own) continue;  // already gone
    auto target = canonical_or_none(named);
    if (!target) continue;  // a broken link, or unreadable on the way
    fs::path moved = *target;
    bool allowed = deletable(*target, roots);
    if (own->type == FileType::Symlink) {
      // The link itself goes, from where it lies; what it points to must be inside the library too.
      auto parent = canonical_or_none(named.parent_path());
      moved = parent ? *parent / named.filename() : fs::path();
      allowed = allowed && parent && deletable(moved, roots);
    }
    if (!allowed) return fail(refused);
    if (auto facts = file_facts(moved, false))
      plan.push_back({&passed, std::move(moved), *facts});
    else
      plan.push_back({&passed, {}, {}});  // vanished after resolution: nothing to move
  }
  // Each move goes through the folder held open as checked: a folder on the way swapped for a link
  // meanwhile fails the open, and a different entry under the same name is left alone.
  std::vector<std::string> deleted;
  for (const auto& p : plan) {
    if (!p.moved.empty()) {
      auto done = [&]() -> Status {
        auto held = TRY(HeldEntry::open(p.moved));
        auto now = held.facts();
        if (!now) return {};
        if (now->device != p.facts.device || now->inode != p.facts.inode) return fail("it changed while being deleted");
        return trash(held);
      }();
      if (!done) return fail("Could not delete " + *p.passed + ": " + done.error());
    }
    deleted.push_back(*p.passed);
  }
  return deleted;
}

// ---- library_insights --------------------------------------------------------------------------------

void to_json(Json& j, const LooseSeries& s) {
  Json formats = Json::array();
  for (const auto& [ext, count] : s.formats) formats.push_back(Json::array({ext, count}));
  j = Json{{"title", s.title},       {"path", s.path},         {"bytes", s.bytes},
           {"chapters", s.chapters}, {"warnings", s.warnings}, {"formats", std::move(formats)}};
}

FileTally tally_folder_files(const fs::path& folder) {
  FileTally tally;
  for_each_file_below(folder, [&](const fs::path& file, std::uint64_t size) {
    tally.bytes += size;
    if (auto ext = lowercase_extension(file); !ext.empty()) ++tally.formats[ext];
  });
  return tally;
}

namespace {

std::vector<std::string> chapter_warnings(const std::vector<ChapterSource>& chapters) {
  std::vector<std::string> warnings;
  std::set<long long> seen;  // thousandths
  for (const auto& c : chapters) {
    if (!c.number) {
      warnings.push_back("Unrecognized chapter name: " + c.label);
    } else if (!seen.insert(std::llround(*c.number * 1000)).second) {
      warnings.push_back("Duplicate chapter number: " + number_text(*c.number));
    }
  }
  return warnings;
}

}  // namespace

Result<std::vector<LooseSeries>> library_insights(const std::string& root) {
  if (!names_folder(root)) return fail("Choose a library folder first");
  auto entries = TRY(read_folder(root));
  std::vector<LooseSeries> rows;
  for (const auto& entry : entries) {
    auto name = utf8_file_name(entry);
    if (!name || name->starts_with('.') || is_tool_output_dir(*name) || !is_folder(entry)) continue;
    auto chapters = analyze_series(entry, true);
    if (chapters.empty()) continue;
    LooseSeries row;
    row.title = *name;
    row.path = path_text(entry);
    row.chapters = chapters.size();
    row.warnings = chapter_warnings(chapters);
    if (!list_series_volumes(entry).empty()) row.warnings.push_back("Contains existing organized output");
    auto tally = tally_folder_files(entry);
    row.bytes = tally.bytes;
    row.formats.assign(tally.formats.begin(), tally.formats.end());
    rows.push_back(std::move(row));
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const LooseSeries& a, const LooseSeries& b) { return a.bytes > b.bytes; });
  return rows;
}

}  // namespace pln
