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

struct Cached {
  VolumeStamp stamp;
  PageList pages;
  std::shared_ptr<CheckedPages> checks;
};

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct PageCache {
  std::mutex mutex;
  std::unordered_map<std::string, Cached, TextHash, std::equal_to<>> entries;
};

PageCache& page_cache() {
  static PageCache cache;
  return cache;
}

}  // namespace

PageList kept_volume_pages(std::string_view volume, const VolumeStamp& stamp) {
  PageCache& cache = page_cache();
  std::lock_guard lock(cache.mutex);
  auto it = cache.entries.find(volume);
  if (it != cache.entries.end() && it->second.stamp == stamp) return it->second.pages;
  return nullptr;
}

std::shared_ptr<CheckedPages> checked_pages(std::string_view volume, const VolumeStamp& stamp) {
  PageCache& cache = page_cache();
  std::lock_guard lock(cache.mutex);
  auto it = cache.entries.find(volume);
  if (it != cache.entries.end() && it->second.stamp == stamp) return it->second.checks;
  return nullptr;
}

namespace {

PageList keep(const fs::path& volume, const VolumeStamp& stamp, std::vector<ZipPageEntry> pages) {
  std::erase_if(pages, [](const ZipPageEntry& e) { return !is_image_name(e.name); });
  std::stable_sort(pages.begin(), pages.end(),
                   [](const ZipPageEntry& a, const ZipPageEntry& b) { return natural_cmp(a.name, b.name) < 0; });
  PageList list = std::make_shared<const std::vector<ZipPageEntry>>(std::move(pages));
  PageCache& cache = page_cache();
  std::lock_guard lock(cache.mutex);
  cache.entries[volume.native()] = {stamp, list, std::make_shared<CheckedPages>(list->size())};
  return list;
}

}  // namespace

VolumeStamp volume_stamp(const FileFacts& f) {
  auto ns = [](std::int64_t sec, std::uint32_t nsec) { return sec * 1'000'000'000 + nsec; };
  return {f.size, ns(f.mtime_sec, f.mtime_nsec), ns(f.ctime_sec, f.ctime_nsec), f.inode};
}

std::optional<VolumeStamp> volume_stamp(const fs::path& path) {
  auto facts = file_facts(path, true);
  if (!facts) return std::nullopt;
  return volume_stamp(*facts);
}

std::optional<VolumeStamp> volume_stamp(int fd) {
  auto facts = file_facts_of(fd);
  if (!facts) return std::nullopt;
  return volume_stamp(*facts);
}

std::vector<ZipPageEntry> zip_image_names(const fs::path& archive) {
  std::vector<ZipPageEntry> entries = zip_page_entries(archive);
  std::erase_if(entries, [](const ZipPageEntry& e) { return !is_image_name(e.name); });
  return entries;
}

PageList volume_pages(const fs::path& volume) { return volume_pages(volume, volume_stamp(volume)); }

PageList volume_pages(const fs::path& volume, const std::optional<VolumeStamp>& stamp) {
  if (stamp)
    if (PageList list = kept_volume_pages(volume.native(), *stamp)) return list;
  // Listed from one open file under that file's own stamp, which may be newer than the one given.
  auto file = ReadableFile::open(volume);
  if (!file) return std::make_shared<const std::vector<ZipPageEntry>>();
  return volume_pages(volume, file->descriptor());
}

PageList volume_pages(const fs::path& volume, int fd) {
  auto stamp = volume_stamp(fd);
  if (!stamp) return std::make_shared<const std::vector<ZipPageEntry>>();
  if (PageList list = kept_volume_pages(volume.native(), *stamp)) return list;
  return keep(volume, *stamp, zip_page_entries(fd, volume));
}

}  // namespace pln
