#include "library/folder_stamp.hpp"

#include "library/folder_list.hpp"
#include "library/names.hpp"
#include "platform/file_facts.hpp"

namespace pln {
namespace {

bool is_system_clutter(const std::string& name) {
  std::string lower = name;
  for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return lower == "desktop.ini" || lower == "thumbs.db";
}

}  // namespace

FolderStamp folder_stamp(const std::filesystem::path& folder) {
  FolderStamp stamp;
  auto entries = list_folder(folder);
  if (!entries) return stamp;
  for (const auto& entry : *entries) {
    std::string name = path_text(entry.filename());
    if (name.starts_with('.') || is_system_clutter(name)) continue;
    ++stamp.entries;
    // The entry's own time: a link's, not its target's.
    auto facts = file_facts(entry, false);
    if (facts && facts->mtime_sec >= 0) stamp.mtime = std::max(stamp.mtime, static_cast<std::uint64_t>(facts->mtime_sec));
  }
  return stamp;
}

}  // namespace pln
