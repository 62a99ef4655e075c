#include "library/library_roots.hpp"

#include <mutex>

#include "core/path_within.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

struct Roots {
  std::mutex mutex;
  std::vector<fs::path> roots;
};
Roots& roots_cell() {
  static Roots r;
  return r;
}

bool has_nul(const fs::path& p) { return p.native().find('\0') != std::string::npos; }

// Every link resolved; the components that do not exist yet are appended as written. A ".." among
// those could climb back out, so such a path resolves to nothing.
std::optional<fs::path> resolved(const fs::path& p) {
  if (p.empty() || has_nul(p) || !p.is_absolute()) return std::nullopt;
  std::error_code ec;
  fs::path out = fs::weakly_canonical(p, ec);
  if (ec) return std::nullopt;
  for (const auto& part : out)
    if (part == "..") return std::nullopt;
  return out;
}

}  // namespace

void set_library_roots(std::vector<fs::path> roots) {
  auto& cell = roots_cell();
  std::lock_guard l(cell.mutex);
  cell.roots = std::move(roots);
}

std::vector<fs::path> library_roots() {
  auto& cell = roots_cell();
  std::lock_guard l(cell.mutex);
  return cell.roots;
}

bool resolved_inside(const fs::path& path, const fs::path& folder) {
  auto inner = resolved(path);
  auto outer = resolved(folder);
  if (!inner || !outer) return false;
  auto rest = path_below(*inner, *outer);
  return rest && !rest->empty();
}

bool inside_library(const fs::path& path) {
  for (const auto& root : library_roots())
    if (resolved_inside(path, root)) return true;
  return false;
}

}  // namespace pln
