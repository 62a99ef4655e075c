/*
 * Lists the image entries of ZIP volumes in natural order and keeps each list in one shared cache
 * under the path's text and the file's stamp. The path overload answers from the cache when it was
 * given a stamp, and otherwise opens the file and hands over to the descriptor overload. That one
 * stamps the open file, looks in the cache again and reads the archive's entries only when nothing
 * is kept. A list is stored together with its check flags, so both are found or dropped as one.
 */
#include "opds/volume_pages.hpp"

#include <algorithm>
#include <string>

#include "core/stamped_cache.hpp"

#include "opds/catalog_text.hpp"
#include "platform/read_file.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

struct Kept {
  PageList pages;
  std::shared_ptr<CheckedPages> checks;
};

// Keyed by the path's text: a request looks its volume up without building a path.
StampedCache<FileStamp, Kept, std::string>& page_cache() {
  static StampedCache<FileStamp, Kept, std::string> cache("Volume page lists", kKeptVolumeLists, system_clock());
  return cache;
}

}  // namespace

PageList kept_volume_pages(std::string_view volume, const FileStamp& stamp) {
  auto kept = page_cache().find(volume, stamp);
  // The caller shares ownership of the list, so it stays valid even after the cache lets the entry
  // go.
  return kept ? kept->pages : nullptr;
}

std::shared_ptr<CheckedPages> checked_pages(std::string_view volume, const FileStamp& stamp) {
  auto kept = page_cache().find(volume, stamp);
  return kept ? kept->checks : nullptr;
}

namespace {

PageList keep(const fs::path& volume, const FileStamp& stamp, std::vector<ZipPageEntry> pages) {
  std::erase_if(pages, [](const ZipPageEntry& e) { return !is_image_name(e.name); });
  // Names that compare equal keep their directory order, so page numbers come out the same on
  // every reading of the same file.
  std::stable_sort(pages.begin(), pages.end(),
                   [](const ZipPageEntry& a, const ZipPageEntry& b) { return natural_cmp(a.name, b.name) < 0; });
  PageList list = std::make_shared<const std::vector<ZipPageEntry>>(std::move(pages));
  // The flags are sized after the filtering, so index i means the same page in the list and in the
  // checks. A newly read list starts with no page checked.
  page_cache().store(volume.native(), stamp, {list, std::make_shared<CheckedPages>(list->size())});
  return list;
}

}  // namespace

std::vector<ZipPageEntry> zip_image_names(const fs::path& archive) {
  std::vector<ZipPageEntry> entries = zip_page_entries(archive);
  std::erase_if(entries, [](const ZipPageEntry& e) { return !is_image_name(e.name); });
  return entries;
}

PageList volume_pages(const fs::path& volume) { return volume_pages(volume, file_stamp(volume)); }

PageList volume_pages(const fs::path& volume, const std::optional<FileStamp>& stamp) {
  if (stamp)
    if (PageList list = kept_volume_pages(volume.native(), *stamp)) return list;
  // Listed from one open file under that file's own stamp, which may be newer than the one given.
  auto file = ReadableFile::open(volume);
  // An empty list rather than null, since callers such as volume_page_count dereference the result
  // unchecked.
  if (!file) return std::make_shared<const std::vector<ZipPageEntry>>();
  return volume_pages(volume, file->descriptor());
}

PageList volume_pages(const fs::path& volume, int fd) {
  auto stamp = file_stamp(fd);
  // Nothing is stored without a stamp, so the next call tries the file again.
  if (!stamp) return std::make_shared<const std::vector<ZipPageEntry>>();
  if (PageList list = kept_volume_pages(volume.native(), *stamp)) return list;
  return keep(volume, *stamp, zip_page_entries(fd, volume));
}

}  // namespace pln
