// The duplicate scan's process-wide memory of page digests and difference hashes, keyed by the page's
// file and that file's time and size, so a second scan of an unchanged series reads nothing for hashing.
// Never written to disk; emptied completely when it grows past its bound.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "library/chapter_source.hpp"
#include "pages/page_access.hpp"

namespace pln {

struct PageHashKey {
  std::string path;                   // the loose file, or the archive holding the entry
  std::string entry;                  // the entry name; empty for a loose file
  unsigned __int128 modified_ns = 0;  // last modification since 1970 (0 before)
  std::uint64_t size = 0;
  friend bool operator==(const PageHashKey&, const PageHashKey&) = default;
};

struct PageHashes {
  std::string sha256;                  // hexadecimal digest
  std::optional<std::uint64_t> dhash;  // difference hash, once computed
};

inline constexpr std::size_t kPageHashCacheBound = 400'000;

// None when the file's metadata cannot be read: such a page is hashed without the cache.
std::optional<PageHashKey> page_hash_key(const ChapterSource& chapter, const PageEntry& entry);

// A poisoned cache is a miss and stores nothing.
std::optional<PageHashes> cached_page_hashes(const PageHashKey& key);
// Stores a digest, emptying the cache first when it holds more than its bound.
void store_page_digest(const PageHashKey& key, const std::string& sha256);
// Adds a difference hash to an entry still present; nothing when it is gone.
void store_page_dhash(const PageHashKey& key, std::uint64_t dhash);
std::size_t page_hash_cache_size();

}  // namespace pln
