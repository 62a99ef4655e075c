// Cover images downloaded from the MangaDex cover host: only addresses under its origin, the body capped
// while it arrives, redirects kept on https, and the last download kept so that a preview and the save
// that follows it fetch the image once.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "sources/mangadex.hpp"

namespace pln {

inline constexpr std::uint64_t kCoverMaxBytes = 41'943'040;
inline constexpr std::string_view kCoverTooBig = "That image is over 40 MB, too big for a cover.";
inline constexpr std::string_view kNotMangaDex = "Covers are only fetched from MangaDex.";

// The image at a cover address, from the one-entry cache when it holds that address. Blocks.
Result<std::string> fetch_cover_image(std::string_view url, const MangaDexHosts& hosts,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(60));

}  // namespace pln
