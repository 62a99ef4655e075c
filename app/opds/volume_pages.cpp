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
};

struct PageCache {
  std::mutex mutex;
  std::unordered_map<std::string, Cached> entries;
};

PageCache& page_cache() {
  static PageCache cache;
  return cache;
}

PageList kept(const fs::path& volume, const VolumeStamp& stamp) {
  PageCache& cache = page_cache();
  std::lock_guard lock(cache.mutex);
  auto it = cache.entries.find(volume.native());
  if (it != cache.entries.end() && it->second.stamp == stamp) return it->second.pages;
  return nullptr;
}

PageList keep(const fs::path& volume, const VolumeStamp& stamp, std::vector<ZipPageEntry> pages) {
  std::erase_if(pages, [](const ZipPageEntry& e) { return !is_image_name(e.name); });
  std::stable_sort(pages.begin(), pages.end(),
                   [](const ZipPageEntry& a, const ZipPageEntry& b) { return natural_cmp(a.name, b.name) < 0; });
  PageList list = std::make_shared<const std::vector<ZipPageEntry>>(std::move(pages));
  PageCache& cache = page_cache();
  std::lock_guard lock(cache.mutex);
  cache.entries[volume.native()] = {stamp, list};
  return list;
}

}  // namespace

VolumeStamp volume_stamp(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_size),
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
          static_cast<std::uint64_t>(st.st_ino)};
}

std::optional<VolumeStamp> volume_stamp(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return volume_stamp(st);
}

std::optional<VolumeStamp> volume_stamp(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return volume_stamp(st);
}

std::vector<ZipPageEntry> zip_image_names(const fs::path& archive) {
  std::vector<ZipPageEntry> entries = zip_page_entries(archive);
  std::erase_if(entries, [](const ZipPageEntry& e) { return !is_image_name(e.name); });
  return entries;
}

PageList volume_pages(const fs::path& volume) { return volume_pages(volume, volume_stamp(volume)); }

PageList volume_pages(const fs::path& volume, const std::optional<VolumeStamp>& stamp) {
  if (stamp)
    if (PageList list = kept(volume, *stamp)) return list;
  // Listed from one open file under that file's own stamp, which may be newer than the one given.
  auto file = ReadableFile::open(volume);
  if (!file) return std::make_shared<const std::vector<ZipPageEntry>>();
  return volume_pages(volume, file->descriptor());
}

PageList volume_pages(const fs::path& volume, int fd) {
  auto stamp = volume_stamp(fd);
  if (!stamp) return std::make_shared<const std::vector<ZipPageEntry>>();
  if (PageList list = kept(volume, *stamp)) return list;
  return keep(volume, *stamp, zip_page_entries(fd, volume));
}

}  // namespace pln
