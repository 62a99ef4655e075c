#include "opds/volume_pages.hpp"

#include <algorithm>
#include <mutex>
#include <string>
#include <unordered_map>

#include "opds/catalog_text.hpp"
#include "platform/read_file.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

struct Stamp {
  std::uint64_t size = 0;
  std::uint64_t mtime = 0;
  friend bool operator==(const Stamp&, const Stamp&) = default;
};

struct Cached {
  Stamp stamp;
  PageList pages;
};

struct PageCache {
  std::mutex mutex;
  std::unordered_map<std::string, Cached> entries;
};

PageCache& page_cache() {
  static PageCache cache;
  return cache;
}

Stamp stamp_of(const std::optional<FileStamp>& s) {
  if (!s) return {};
  return {s->size, s->seconds > 0 ? static_cast<std::uint64_t>(s->seconds) : 0};
}

}  // namespace

std::vector<ZipPageEntry> zip_image_names(const fs::path& archive) {
  std::vector<ZipPageEntry> entries = zip_page_entries(archive);
  std::erase_if(entries, [](const ZipPageEntry& e) { return !is_image_name(e.name); });
  return entries;
}

PageList volume_pages(const fs::path& volume) { return volume_pages(volume, file_stamp(volume)); }

PageList volume_pages(const fs::path& volume, const std::optional<FileStamp>& file) {
  const Stamp stamp = stamp_of(file);
  PageCache& cache = page_cache();
  {
    std::lock_guard lock(cache.mutex);
    if (auto it = cache.entries.find(volume.native()); it != cache.entries.end() && it->second.stamp == stamp)
      return it->second.pages;
  }
  auto pages = zip_image_names(volume);
  std::stable_sort(pages.begin(), pages.end(),
                   [](const ZipPageEntry& a, const ZipPageEntry& b) { return natural_cmp(a.name, b.name) < 0; });
  PageList list = std::make_shared<const std::vector<ZipPageEntry>>(std::move(pages));
  std::lock_guard lock(cache.mutex);
  cache.entries[volume.native()] = {stamp, list};
  return list;
}

}  // namespace pln
