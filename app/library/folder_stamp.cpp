#include "library/folder_stamp.hpp"

#include "core/ascii.hpp"
#include "core/utf8.hpp"
#include "platform/file_facts.hpp"

namespace pln {
namespace {

bool is_system_clutter(const std::string& name) {
  return ascii_iequals(name, "desktop.ini") || ascii_iequals(name, "thumbs.db");
}

}  // namespace

FolderStamp folder_stamp(const std::filesystem::path& folder) {
  FolderStamp stamp;
  auto entries = list_entry_facts(folder);
  if (!entries) return stamp;
  for (const auto& entry : *entries) {
    std::string name = lossy_utf8(entry.name);
    if (name.starts_with('.') || is_system_clutter(name)) continue;
    ++stamp.entries;
    // The entry's own time: a link's, not its target's.
    if (entry.facts && entry.facts->mtime_sec >= 0)
      stamp.mtime = std::max(stamp.mtime, static_cast<std::uint64_t>(entry.facts->mtime_sec));
  }
  return stamp;
}

}  // namespace pln
