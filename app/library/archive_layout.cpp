/*
 * Works out a volume's chapters from its entry names alone and remembers the answer per archive. A
 * lookup takes the file's stamp, asks the cache, and on a miss reads the names, classifies them
 * and stores a shared immutable result. Folders win over name prefixes, and either needs at least
 * two distinct groups; otherwise the archive is a single chapter.
 */
#include "library/archive_layout.hpp"

#include <set>

#include "archive/image_name.hpp"
#include "archive/zip_names.hpp"
#include "core/utf8.hpp"
#include "library/names.hpp"
#include "library/walks.hpp"

namespace pln {

namespace fs = std::filesystem;

bool is_cover_entry_name(std::string_view name) { return name.starts_with(kCoverEntryPrefix) && is_valid_utf8(name); }

ArchiveLayout layout_of_entries(const std::vector<std::string>& names) {
  std::set<std::string> folders, prefixes;
  bool root_image = false, cover = false;
  for (const auto& name : names) {
    if (!is_image_name(name)) continue;
    if (auto slash = name.find('/'); slash != std::string::npos) {
      folders.insert(name.substr(0, slash));
      continue;
    }
    root_image = true;
    if (is_cover_entry_name(name)) {
      cover = true;
      continue;
    }
    auto underscore = name.find('_');
    // An underscore in front leaves no digits to test, and all_of accepts an empty range, so
    // "_a.jpg" would otherwise count as a prefix.
    if (underscore == std::string::npos || underscore == 0) continue;
    if (std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(underscore),
                    [](char c) { return c >= '0' && c <= '9'; }))
      prefixes.insert(name.substr(0, underscore + 1));
  }
  ArchiveLayout layout;
  if (folders.size() >= 2) {
    layout.shape = LayoutShape::Folders;
    layout.prefixes.assign(folders.begin(), folders.end());
    // The set holds byte order, where "ch10" comes before "ch2"; reading order needs the number
    // compared first.
    sort_by_number_then_name(layout.prefixes, [](const std::string& f) {
      return std::pair{first_number(f), std::string_view(f)};
    });
    layout.takes_loose = root_image;
  } else if (prefixes.size() >= 2) {
    layout.shape = LayoutShape::NamePrefixes;
    layout.prefixes.assign(prefixes.begin(), prefixes.end());  // a std::set of bytes is byte order
    // At most one folder is possible here, and its pages match no name prefix, so they go to the
    // first chapter as the cover does.
    layout.takes_loose = cover || folders.size() == 1;
  }
  return layout;
}

ArchiveLayoutCache::ArchiveLayoutCache(const Clock& clock, NameReader reader)
    : reader_(reader ? std::move(reader) : NameReader(zip_entry_names)),
      cache_("Archive layout cache", kCapacity, clock) {}

std::shared_ptr<const ArchiveLayout> ArchiveLayoutCache::layout(const fs::path& archive) {
  // A file that cannot be read is kept under the empty stamp, as any answer is.
  return layout(archive, file_stamp(archive).value_or(FileStamp{}));
}

std::shared_ptr<const ArchiveLayout> ArchiveLayoutCache::layout(const fs::path& archive, const FileStamp& stamp) {
  if (auto hit = cache_.find(archive, stamp)) return *hit;  // the entry's age plays no part
  // Nothing is locked while the archive is read: two threads may read it at once and store equal values.
  ArchiveLayout computed;
  if (is_zip_name(archive)) {
    // When the names cannot be read the default Single stays and is stored below, so a damaged
    // archive is not read again while its entry lasts.
    if (auto names = reader_(archive)) computed = layout_of_entries(*names);
  }
  auto shared = std::make_shared<const ArchiveLayout>(std::move(computed));
  cache_.store(archive, stamp, shared);
  return shared;
}

ArchiveLayoutCache& archive_layout_cache() {
  static ArchiveLayoutCache cache;
  return cache;
}

std::shared_ptr<const ArchiveLayout> archive_layout(const fs::path& archive) {
  return archive_layout_cache().layout(archive);
}

std::shared_ptr<const ArchiveLayout> archive_layout(const fs::path& archive, const FileStamp& stamp) {
  return archive_layout_cache().layout(archive, stamp);
}

}  // namespace pln
