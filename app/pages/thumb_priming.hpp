// Series covers made ahead of the library view and for the catalogue server, under keys that change
// with the series folder.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/foreground.hpp"
#include "pages/thumb_cache.hpp"

namespace pln {

// "chapter|v2|<path>|<chapter>|<folder stamp>|<chapter's stamp>|e<epoch>": the key of a series thumbnail,
// changing with whatever changes the cover (the page-edit epoch, the chapter's file or folder).
std::string series_thumb_key(std::string_view series_path, std::uint64_t chapter, std::uint64_t epoch);
// Makes (or finds) the cover of chapter 0 under the key the reader scheme's cover URLs look up.
void series_thumbnail(ThumbCache& thumbs, ArchiveCache& archives, std::uint64_t epoch, const std::string& series_path);
// A cover for the catalogue server, keyed by box width, position, folder stamp and page-edit epoch.
std::optional<ThumbImage> ensure_series_cover(ThumbCache& thumbs, ArchiveCache& archives, std::uint64_t epoch,
                                              const std::string& series_path, std::uint64_t chapter, std::uint64_t page,
                                              std::uint32_t width, std::uint32_t height);
// series_thumbnail of every path on min(processors, 4) threads, each first waiting at the foreground gate.
void prime_series_covers(ThumbCache& thumbs, ArchiveCache& archives, std::uint64_t epoch,
                         const std::vector<std::string>& paths, const ForegroundGate* foreground);

}  // namespace pln
