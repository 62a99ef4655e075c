#include "library/library_guard.hpp"

#include <string>

#include "core/path_within.hpp"
#include "library/library_watcher.hpp"
#include "platform/file_facts.hpp"

namespace pln {

namespace fs = std::filesystem;

bool inside_library(const std::vector<fs::path>& roots, const fs::path& path) {
  if (!path.is_absolute() || path.native().find('\0') != std::string::npos) return false;
  if (!file_facts(path, false)) return false;
  std::error_code ec;
  fs::path real = fs::canonical(path, ec);
  if (ec) return false;
  for (const auto& root : roots) {
    if (!root.is_absolute() || root.native().find('\0') != std::string::npos) continue;
    fs::path real_root = fs::canonical(root, ec);
    if (ec) continue;
    auto rest = path_below(real, real_root);
    if (rest && !rest->empty()) return true;
  }
  return false;
}

std::vector<fs::path> library_roots(App& app) {
  auto state = app.state<LibraryWatcher>().lock();
  if (!state) return {};
  return (*state)->roots;
}

void set_library_roots(App& app, std::vector<fs::path> roots) {
  if (auto state = app.state<LibraryWatcher>().lock()) (*state)->roots = std::move(roots);
}

}  // namespace pln
