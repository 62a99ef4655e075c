#include "library/library_guard.hpp"

#include "core/app.hpp"
#include "core/path_within.hpp"
#include "library/library_watcher.hpp"
#include "platform/file_facts.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

bool usable_text(const std::string& text) { return !text.empty() && text.find('\0') == std::string::npos; }

std::optional<fs::path> canonical(const fs::path& p) {
  std::error_code ec;
  auto c = fs::canonical(p, ec);
  if (ec) return std::nullopt;
  return c;
}

}  // namespace

std::vector<fs::path> canonical_roots(const std::vector<std::string>& roots) {
  std::vector<fs::path> out;
  for (const auto& r : roots) {
    if (!usable_text(r) || !fs::path(r).is_absolute()) continue;  // "." is wherever we run from
    if (auto c = canonical(r)) out.push_back(std::move(*c));
  }
  return out;
}

void set_library_roots(App& app, const std::vector<std::string>& roots) {
  if (auto state = app.state<LibraryWatcher>().lock()) (*state)->roots = canonical_roots(roots);
}

Result<std::vector<fs::path>> library_roots(App& app) {
  auto state = TRY(app.state<LibraryWatcher>().lock());
  return state->roots;
}

std::optional<fs::path> guarded_file(const std::string& passed, const std::vector<fs::path>& roots) {
  if (!usable_text(passed) || !fs::path(passed).is_absolute()) return std::nullopt;
  // The name's own facts first: a link is refused whatever it points to.
  auto own = file_facts(passed, false);
  if (!own || own->type != FileType::Regular) return std::nullopt;
  auto real = canonical(passed);
  if (!real) return std::nullopt;
  for (const auto& root : roots) {
    auto rest = path_below(*real, root);
    if (rest && !rest->empty()) return real;
  }
  return std::nullopt;
}

bool inside_library(const std::vector<fs::path>& roots, const fs::path& path) {
  if (!usable_text(path.native()) || !path.is_absolute() || !file_facts(path, false)) return false;
  auto real = canonical(path);
  if (!real) return false;
  for (const auto& root : canonical_roots({roots.begin(), roots.end()})) {
    auto rest = path_below(*real, root);
    if (rest && !rest->empty()) return true;
  }
  return false;
}

}  // namespace pln
