/*
 * Remembers page hashes in one locked map, so that lookups and stores from parallel scan workers
 * take turns. A caller builds the key first, looks it up, and on a miss stores the digest before
 * the difference hash, which can only join an existing entry.
 */
#include "optimize/dedup_hash_cache.hpp"

#include <unordered_map>

#include "core/managed.hpp"
#include "platform/file_facts.hpp"

namespace pln {

namespace {

struct KeyHash {
  std::size_t operator()(const PageHashKey& k) const {
    std::size_t h = std::hash<std::string>()(k.path);
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    mix(std::hash<std::string>()(k.entry));
    mix(std::size_t(k.modified_ns));
    // The upper half of the 128-bit time is mixed in too, so no part of the key is left out of the
    // hash.
    mix(std::size_t(k.modified_ns >> 64));
    mix(k.size);
    return h;
  }
};

using HashMap = std::unordered_map<PageHashKey, PageHashes, KeyHash>;

// A pure cache of what the files hold, shared by every scan of the process.
Managed<HashMap>& cache() {
  static Managed<HashMap> c("Page hash cache");
  return c;
}

}  // namespace

// An archive page takes its archive's time and size, so rewriting the archive makes the keys of
// all its entries miss.
std::optional<PageHashKey> page_hash_key(const ChapterSource& chapter, const PageEntry& entry) {
  PageHashKey key;
  if (const auto* file = std::get_if<PageFile>(&entry)) {
    key.path = file->path.string();
  } else {
    key.path = chapter.path.string();
    key.entry = std::holds_alternative<PageZipEntry>(entry) ? std::get<PageZipEntry>(entry).name
                                                            : std::get<PageArchiveEntry>(entry).name;
  }
  auto facts = file_facts(key.path, true);
  if (!facts) return std::nullopt;
  // The cast comes before the multiplication so that the product is formed in 128 bits; 2 s and 5
  // ns give 2,000,000,005.
  if (facts->mtime_sec >= 0)
    key.modified_ns = static_cast<unsigned __int128>(facts->mtime_sec) * 1'000'000'000u + facts->mtime_nsec;
  key.size = facts->size;
  return key;
}

std::optional<PageHashes> cached_page_hashes(const PageHashKey& key) {
  auto map = cache().lock();
  if (!map) return std::nullopt;
  auto it = (*map)->find(key);
  if (it == (*map)->end()) return std::nullopt;
  return it->second;
}

// Replaces the whole entry, so a difference hash stored earlier under the same key is dropped.
void store_page_digest(const PageHashKey& key, const std::string& sha256) {
  auto map = cache().lock();
  if (!map) return;
  if ((*map)->size() > kPageHashCacheBound) (*map)->clear();
  (**map)[key] = PageHashes{sha256, std::nullopt};
}

void store_page_dhash(const PageHashKey& key, std::uint64_t dhash) {
  auto map = cache().lock();
  if (!map) return;
  if (auto it = (*map)->find(key); it != (*map)->end()) it->second.dhash = dhash;
}

std::size_t page_hash_cache_size() {
  auto map = cache().lock();
  return map ? (*map)->size() : 0;
}

}  // namespace pln
