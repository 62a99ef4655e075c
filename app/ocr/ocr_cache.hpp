// The recognised boxes of recent pages, shared by the narrator's requests and page translation.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/managed.hpp"
#include "ocr/ocr_records.hpp"

namespace pln {

// What the file system says of a chapter's file or folder, so a page rewritten without a new page-edit
// epoch (duplicate removal, optimising) is not answered from an older copy.
struct SourceStamp {
  std::uint64_t size = 0;
  std::int64_t mtime_sec = 0;
  std::uint32_t mtime_nsec = 0;
};

// path|chapter|page|epoch|rtl|lang, then the chapter source's size and modification time.
std::string ocr_cache_key(std::string_view path, std::uint64_t chapter, std::uint64_t page, std::uint64_t epoch,
                          bool rtl, std::string_view lang, const SourceStamp& stamp);

class OcrCache {
 public:
  static constexpr std::size_t kCapacity = 300;

  // A copy of the stored list; none when absent or when the lock is poisoned.
  std::optional<std::vector<OcrBox>> find(const std::string& key);
  // Stores a copy; a store that finds the cache full empties it first. Skipped when the lock is poisoned.
  void store(const std::string& key, const std::vector<OcrBox>& boxes);
  std::size_t size();
  void clear();

 private:
  Managed<std::unordered_map<std::string, std::vector<OcrBox>>> entries_{"OcrCache"};
};

// The process-wide cache.
OcrCache& ocr_cache();

}  // namespace pln
