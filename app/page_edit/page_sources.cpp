/*
 * Returns the stored bytes of a page from whichever container holds it, opening or unpacking each
 * archive at most once per cache after a success. Folder files are read directly every time, ZIP
 * pages through an archive kept open, and pages of other archives from a map filled by one full
 * pass.
 */
#include "page_edit/page_sources.hpp"

#include <fmt/format.h>

#include "archive/archive.hpp"
#include "library/walks.hpp"
#include "platform/durable_file.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

// Rebuilding the path without empty parts makes "a/b/" and "a/b" one key, so one archive is not
// opened twice.
fs::path cache_key(const fs::path& p) {
  fs::path out;
  for (const auto& part : p)
    if (!part.empty()) out /= part;
  return out;
}

}  // namespace

Result<const ZipArchive*> open_zip_source(PageSourceCache& cache, const fs::path& path) {
  fs::path key = cache_key(path);
  if (auto it = cache.zips.find(key); it != cache.zips.end()) return &it->second;
  auto archive = TRY(ZipArchive::open(path));
  // Map nodes do not move when others are added, so the returned pointer stays valid as long as
  // the cache keeps the entry.
  return &cache.zips.emplace(std::move(key), std::move(archive)).first->second;
}

Result<std::string> read_source_page(PageSourceCache& cache, const UnitPage& page) {
  if (!page.archive) return read_file_bytes(page.file, kMaxEntryBytes);
  // A ZIP archive under another extension was listed from its central directory: read it the same way.
  if (page.zip || is_zip_name(page.source)) {
    const ZipArchive* zip = TRY(open_zip_source(cache, page.source));
    return zip->read(page.zip_position);
  }
  fs::path key = cache_key(page.source);
  auto it = cache.archives.find(key);
  if (it == cache.archives.end()) {
    std::map<std::string, std::string> entries;
    bool ok = open_archive_reader(page.source, [&](std::string name, std::string bytes) {
      // If an archive lists a name twice, the later entry replaces the earlier one.
      entries.insert_or_assign(std::move(name), std::move(bytes));
    });
    // The map enters the cache only after a complete pass, so a failed read is tried again next
    // time and never leaves a partial page set behind.
    if (!ok) return fail(fmt::format("Can't read {}", page.source.string()));
    it = cache.archives.emplace(std::move(key), std::move(entries)).first;
  }
  auto found = it->second.find(page.entry);
  if (found == it->second.end()) return fail(fmt::format("Missing page {}", page.entry));
  return found->second;
}

}  // namespace pln
