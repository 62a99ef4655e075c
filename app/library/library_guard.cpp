/*
 * Decides whether a path lies inside the library's root folders, comparing paths only after their
 * links are resolved. set_library_roots stores the canonical roots in the LibraryWatcher state,
 * and library_roots hands out a copy for the checks. guarded_folder and guarded_file want
 * something that exists, while the resolved_ functions also take paths still to be created.
 * guard_written joins both kinds for a series and its outputs, and hold_written also opens the
 * series folder.
 */
#include "library/library_guard.hpp"

#include "core/app.hpp"
#include "core/path_within.hpp"
#include "library/library_watcher.hpp"
#include "platform/file_facts.hpp"
#include "platform/system.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

// A null character would cut the path short in system calls, so the path checked and the path used
// could differ.
bool usable_text(const std::string& text) { return !text.empty() && text.find('\0') == std::string::npos; }

// Every link resolved; the components that do not exist yet are appended as written. A ".." among
// those could climb back out, so such a path resolves to nothing.
std::optional<fs::path> resolved(const fs::path& p) {
  if (!usable_text(p.native()) || !p.is_absolute()) return std::nullopt;
  std::error_code ec;
  fs::path out = fs::weakly_canonical(p, ec);
  if (ec) return std::nullopt;
  for (const auto& part : out)
    if (part == "..") return std::nullopt;
  return out;
}

}  // namespace

// Drops roots that are relative or cannot be resolved, and also the filesystem root and the home
// folder, since nearly everything would count as lying inside those.
std::vector<fs::path> canonical_roots(const std::vector<std::string>& roots) {
  std::vector<fs::path> out;
  const auto home = home_folder();
  const auto real_home = home ? canonical_or_none(*home) : std::nullopt;
  for (const auto& r : roots) {
    if (!usable_text(r) || !fs::path(r).is_absolute()) continue;  // "." is wherever we run from
    auto c = canonical_or_none(r);
    if (!c || *c == c->root_path() || (real_home && *c == *real_home)) continue;
    out.push_back(std::move(*c));
  }
  return out;
}

// Turns an empty root list into the given refusal; a state that cannot be locked keeps its own
// error.
Result<std::vector<fs::path>> guard_roots(App& app, const std::string& refusal) {
  auto roots = TRY(library_roots(app));
  if (roots.empty()) return fail(refusal);
  return roots;
}

// Returns the resolved path, not the one passed in. A root itself leaves an empty rest and is
// refused: with the root /lib, /lib/A is accepted and /lib is not.
std::optional<fs::path> guarded_folder(const std::string& passed, const std::vector<fs::path>& roots) {
  if (!usable_text(passed) || !fs::path(passed).is_absolute()) return std::nullopt;
  auto real = canonical_or_none(passed);
  std::error_code ec;
  if (!real || !fs::is_directory(*real, ec)) return std::nullopt;
  for (const auto& root : roots) {
    auto rest = path_below(*real, root);
    if (rest && !rest->empty()) return real;
  }
  return std::nullopt;
}

// The check runs first and the folder is opened by its resolved path; a failure of either gives
// none.
std::optional<HeldFolder> hold_guarded_folder(const std::string& passed, const std::vector<fs::path>& roots) {
  auto real = guarded_folder(passed, roots);
  if (!real) return std::nullopt;
  auto held = HeldFolder::open(*real, passed);
  if (!held) return std::nullopt;
  return std::move(*held);
}

// If the state cannot be locked, the stored roots stay as they were.
void set_library_roots(App& app, const std::vector<std::string>& roots) {
  if (auto state = app.state<LibraryWatcher>().lock()) (*state)->roots = canonical_roots(roots);
}

// Copies the roots out, so the lock is not held while callers check paths on disk.
Result<std::vector<fs::path>> library_roots(App& app) {
  auto state = TRY(app.state<LibraryWatcher>().lock());
  return state->roots;
}

// The series has to be an existing folder, but the outputs need not exist yet. A single output
// outside the roots refuses the whole write.
Result<fs::path> guard_written(const std::vector<fs::path>& roots, const std::string& series,
                               const std::vector<fs::path>& outputs) {
  const std::string refusal = "Refusing to write outside your library: " + series;
  auto folder = guarded_folder(series, roots);
  if (!folder) return fail(refusal);
  for (const auto& out : outputs)
    if (!resolves_inside_library(roots, out)) return fail(refusal);
  return *folder;
}

Result<fs::path> guard_written(App& app, const std::string& series, const std::vector<fs::path>& outputs) {
  return guard_written(TRY(library_roots(app)), series, outputs);
}

Result<HeldFolder> hold_written(App& app, const std::string& series, const std::vector<fs::path>& outputs) {
  // One copy of the roots serves both steps, so a change of roots in between cannot make them
  // judge by different lists.
  const auto roots = TRY(library_roots(app));
  TRY(guard_written(roots, series, outputs));
  auto held = hold_guarded_folder(series, roots);
  if (!held) return fail("Refusing to write outside your library: " + series);
  return std::move(*held);
}

std::optional<fs::path> guarded_file(const std::string& passed, const std::vector<fs::path>& roots) {
  if (!usable_text(passed) || !fs::path(passed).is_absolute()) return std::nullopt;
  // The name's own facts first: a link is refused whatever it points to.
  auto own = file_facts(passed, false);
  if (!own || own->type != FileType::Regular) return std::nullopt;
  auto real = canonical_or_none(passed);
  if (!real) return std::nullopt;
  for (const auto& root : roots) {
    auto rest = path_below(*real, root);
    if (rest && !rest->empty()) return real;
  }
  return std::nullopt;
}

// Wants an existing entry and, unlike guarded_file, accepts a link as long as its target lies
// below a root. The roots are made canonical again here, so they may be passed as written.
bool inside_library(const std::vector<fs::path>& roots, const fs::path& path) {
  if (!usable_text(path.native()) || !path.is_absolute() || !file_facts(path, false)) return false;
  auto real = canonical_or_none(path);
  if (!real) return false;
  for (const auto& root : canonical_roots({roots.begin(), roots.end()})) {
    auto rest = path_below(*real, root);
    if (rest && !rest->empty()) return true;
  }
  return false;
}

// Strictly below: the folder itself is not inside itself. If either path cannot be resolved the
// answer is false.
bool resolved_inside(const fs::path& path, const fs::path& folder) {
  auto inner = resolved(path);
  auto outer = resolved(folder);
  return inner && outer && path_strictly_below(*inner, *outer);
}

// Like resolved_inside, but by path_within, which takes the outer folder first.
bool resolved_within(const fs::path& path, const fs::path& folder) {
  auto inner = resolved(path);
  auto outer = resolved(folder);
  return inner && outer && path_within(*outer, *inner);
}

// Unlike inside_library, works for a path whose last parts do not exist yet, which is what
// guard_written needs for its outputs. Without roots the answer is false.
bool resolves_inside_library(const std::vector<fs::path>& roots, const fs::path& path) {
  for (const auto& root : roots)
    if (resolved_inside(path, root)) return true;
  return false;
}

}  // namespace pln
