// Cover images downloaded from the MangaDex cover host: only addresses under its https prefix, the body
// capped while it arrives, redirects kept on https, and the last download kept so that a preview and
// the save that follows it fetch the image once.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace pln {

inline constexpr std::uint64_t kCoverMaxBytes = 41'943'040;
inline constexpr std::string_view kCoverTooBig = "That image is over 40 MB, too big for a cover.";
inline constexpr std::string_view kNotMangaDex = "Covers are only fetched from MangaDex.";

struct CoverFetchSettings {
  std::string prefix;                            // "https://<cover host>/", compared byte for byte
  std::optional<std::filesystem::path> ca_file;  // trusted certificates instead of the system's
  std::chrono::milliseconds timeout{60'000};     // the whole request
};

// The build's cover host; PAGELIN_MANGADEX_COVER_HOST (a host with an optional port) and
// PAGELIN_COVER_CA_FILE replace the host and the trusted certificates (tests).
CoverFetchSettings cover_fetch_settings();

// The image at a cover address, from the one-entry cache when it holds that address. Blocks.
Result<std::string> fetch_cover_image(std::string_view url, const CoverFetchSettings& settings);

}  // namespace pln
