// Where received items land and how an upload streams into place: names made safe for one path component,
// the save place of an offered item in the library, and the partial file that becomes the item.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "net/http_message.hpp"
#include "share/records.hpp"

namespace pln {

inline constexpr std::size_t kShareNameCharacters = 180;
inline constexpr std::size_t kShareNameBytes = 240;

// Reserved and control characters (bidirectional controls too) as "_", blanks and dots trimmed off the ends, at most
// 180 characters and 240 bytes; a cut keeps the extension. None when nothing is left.
std::optional<std::string> sanitize_share_name(std::string_view text);

// The save place of `item` under the first of `roots` that holds its series (by slug), else under the
// first root; none when the item can't be placed (name, kind or extension).
std::optional<std::filesystem::path> received_item_path(const std::vector<std::string>& roots, const OfferItem& item);

// ".<name>.part" beside the destination.
std::filesystem::path partial_path(const std::filesystem::path& destination);

// Streams the request's body into the partial file through one 256 KiB buffer. `progress` is told the
// bytes so far at most every 250 ms and answers an error text to stop ("cancelled", "offer gone").
Status receive_upload(HttpRequest& req, const std::filesystem::path& destination, const std::filesystem::path& part,
                      std::uint64_t offered, const std::function<std::optional<std::string>(std::uint64_t)>& progress);

}  // namespace pln
