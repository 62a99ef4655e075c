/*
 * Builds the text key of one page's boxes and keeps finished lists in a map behind a lock that
 * each method holds for its whole body. A caller makes the key, asks find, and on a miss
 * recognises the page and calls store with the same key.
 */
#include "ocr/ocr_cache.hpp"

#include <fmt/format.h>

namespace pln {

std::string ocr_cache_key(std::string_view path, std::uint64_t chapter, std::uint64_t page, std::uint64_t epoch,
                          bool rtl, std::string_view lang, const SourceStamp& stamp) {
  // The nanoseconds are padded to nine digits, so 5 s and 42 ns end the key with 5.000000042.
  return fmt::format("{}|{}|{}|{}|{}|{}|{}|{}.{:09}", path, chapter, page, epoch, rtl ? "true" : "false", lang,
                     stamp.size, stamp.mtime_sec, stamp.mtime_nsec);
}

std::optional<std::vector<OcrBox>> OcrCache::find(const std::string& key) {
  auto entries = entries_.lock();
  if (!entries) return std::nullopt;
  auto it = (*entries)->find(key);
  if (it == (*entries)->end()) return std::nullopt;
  return it->second;
}

void OcrCache::store(const std::string& key, const std::vector<OcrBox>& boxes) {
  auto entries = entries_.lock();
  if (!entries) return;
  if ((*entries)->size() >= kCapacity) (*entries)->clear();
  (**entries)[key] = boxes;
}

std::size_t OcrCache::size() {
  auto entries = entries_.lock();
  return entries ? (*entries)->size() : 0;
}

void OcrCache::clear() {
  if (auto entries = entries_.lock()) (*entries)->clear();
}

OcrCache& ocr_cache() {
  static OcrCache cache;
  return cache;
}

}  // namespace pln
