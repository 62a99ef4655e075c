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
#include "platform/temp_sweep.hpp"
#include "share/records.hpp"

namespace pln {

class HeldEntry;

inline constexpr std::size_t kShareNameCharacters = 180;
inline constexpr std::size_t kShareNameBytes = 240;

// Reserved and control characters (bidirectional controls too) as "_", blanks and dots trimmed off the ends, at most
// 180 characters and 240 bytes; a cut keeps the extension. None when nothing is left.
std::optional<std::string> sanitize_share_name(std::string_view text);

// The save place of `item` under the first of `roots` that holds its series (by slug), else under the
// first root, as the library's placement puts an arriving chapter or volume; none when the item can't be
// placed (name, kind or extension) or its place leads out of the library.
std::optional<std::filesystem::path> received_item_path(const std::vector<std::string>& roots, const OfferItem& item);

enum class Received { Placed, Skipped };

// Streams the request's body into a temporary beside the destination (made by the temporary-file road,
// unique and in the ledger) through one 256 KiB buffer, then syncs it and renames it into place, never
// over a file: one that appeared at the destination meanwhile stays and the item is skipped. `progress`
// is told the bytes so far at most every 250 ms and answers an error text to stop ("cancelled", "offer
// gone"). On any failure nothing of the upload is left. A destination without an archive's or book's
// extension is a chapter folder: the received archive's pages are unpacked into it.
// The destination's folder is checked to lie in the library's `roots` and held open from then on: every
// folder made, the temporary and the placing go through it, so one swapped for a link meanwhile sends
// nothing outside.
Result<Received> receive_upload(HttpRequest& req, const TempLedger& temps, const std::vector<std::string>& roots,
                                const std::filesystem::path& destination, std::uint64_t offered,
                                const std::function<std::optional<std::string>(std::uint64_t)>& progress);

// The image pages (and ComicInfo.xml) of a chapter archive, of whatever kind its first bytes say, as the
// folder `destination`: written into our temporary folder beside it, each page synced, then the folder
// renamed into place, never over anything (one that appeared meanwhile stays, and the chapter is skipped).
// Sub-folders' pages come out side by side; other entries are left out. An entry named outside the
// archive, two pages of one name, a page that can't be read, no page at all, or more than the unpack
// limits fail with a sentence and leave nothing; a killed unpack leaves a temporary the start-up sweep
// removes.
Result<Received> unpack_received_chapter(const TempLedger& temps, const std::filesystem::path& archive,
                                         const std::filesystem::path& destination);
// The same into the folder `destination` is held open in, made and placed through it.
Result<Received> unpack_received_chapter(const TempLedger& temps, const std::filesystem::path& archive,
                                         const HeldEntry& destination);

}  // namespace pln
