/*
 * Sums up a folder as an entry count and a newest time. folder_stamp feeds a fresh listing through
 * add_to_stamp, which can equally be fed entries listed elsewhere, so both ways count by the same
 * rules.
 */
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

void add_to_stamp(FolderStamp& stamp, std::string_view name_bytes, const std::optional<FileFacts>& own) {
  std::string name = lossy_utf8(name_bytes);
  if (name.starts_with('.') || is_system_clutter(name)) return;
  // Counted before the time is looked at, so an entry without facts, or dated before 1970, still
  // changes the count.
  ++stamp.entries;
  // The entry's own time: a link's, not its target's.
  if (own && own->mtime_sec >= 0) stamp.mtime = std::max(stamp.mtime, static_cast<std::uint64_t>(own->mtime_sec));
}

FolderStamp folder_stamp(const std::filesystem::path& folder) {
  FolderStamp stamp;
  auto entries = list_entry_facts(folder);
  if (!entries) return stamp;
  for (const auto& entry : *entries) add_to_stamp(stamp, entry.name, entry.facts);
  return stamp;
}

}  // namespace pln
