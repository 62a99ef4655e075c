/*
 * Decides whether a batch of file events calls for a refresh. Events of a counting kind have each
 * path cut down to the part below its watched root. One path with no optimiser folder in that part
 * settles the batch as a change.
 */
#include "library/library_watcher.hpp"

#include <algorithm>

#include "core/ascii.hpp"
#include "core/path_within.hpp"

namespace pln {
namespace {

namespace fs = std::filesystem;

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length: 0xE2 shifted by four is 0xE, so three bytes. A stray
    // continuation byte gives 0 and fails.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2) return false;
    i += n;
  }
  return true;
}

bool optimiser_output(std::string name) {
  if (!valid_utf8(name)) return false;
  return name.size() >= 10 && ascii_lower(name).starts_with("optimized ");
}

// The path with the first watched root that holds it (whole components) taken off.
fs::path below_root(const fs::path& path, const std::vector<fs::path>& roots) {
  for (const auto& root : roots)
    if (auto rest = path_below(path, root)) return *rest;
  // Under no root, the whole path is tested, folders above the library included.
  return path;
}

bool counts(const FsEvent& e) {
  switch (e.kind) {
    case FsChange::Create:
    case FsChange::Remove:
    case FsChange::ModifyData:
    case FsChange::ModifyName: return true;
    // Other kinds count only when the event asks for a rescan.
    default: return e.rescan;
  }
}

}  // namespace

bool library_batch_changes(const std::vector<fs::path>& roots, const FsBatch& batch) {
  if (!batch) return false;
  for (const auto& event : *batch) {
    if (!counts(event)) continue;
    for (const auto& path : event.paths) {
      auto rest = below_root(path, roots);
      if (std::none_of(rest.begin(), rest.end(), [](const fs::path& c) { return optimiser_output(c.string()); }))
        return true;
    }
  }
  return false;
}

}  // namespace pln
