// Which entry of a comic archive is its cover, and that entry's bytes. Among the entries named like images,
// one whose file name starts with "cover" (or "!0000_cover", as our own volumes name it) comes first,
// then the rest in natural order; among equal names the first in the archive wins. An entry that cannot
// be read or used gives way to the next, as the reader's first page does.
#pragma once
#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "archive/archive.hpp"

namespace pln {

// No cover larger than this is read, in either family.
inline constexpr std::uint64_t kMaxCoverBytes = 64ull << 20;

// An image name that is not a folder, not under "__MACOSX/" and not hidden.
bool is_cover_candidate(std::string_view name);
// 1 for a file name marked as the cover, else 0.
int cover_rank(std::string_view name);
// Less when `a` is the better cover.
std::strong_ordering compare_entry_names(std::string_view a, std::string_view b);

// Whether an entry's bytes make a cover (for the thumbnailer: whether they render); none takes any bytes.
using CoverCheck = std::function<bool(std::string_view bytes)>;
// No archive has more of its entries read in search of a cover than this.
inline constexpr unsigned kMaxCoverTries = 8;

// ZIP: the entries the reader would show as pages (no folder, link or encrypted entry, stored or Deflate,
// within the cap) that are cover candidates, tried in cover order until one reads whole with its CRC-32
// and passes `usable`; none when the archive does not open or no entry does.
std::optional<std::string> pick_zip_cover(const std::filesystem::path& archive, const CoverCheck& usable = {});

// RAR (4 and 5), or 7z when `kind` says so, walked once from the start: entries that are folders, links,
// encrypted, too large or no better than the best so far are passed over; each better one is unpacked in
// memory at once and becomes the best when it unpacks and passes `usable`. Whatever stops the walk (a damaged
// header), the best entry found before it is the answer.
std::optional<std::string> pick_rar_cover(const std::filesystem::path& archive, const CoverCheck& usable = {},
                                          ArchiveKind kind = ArchiveKind::Rar);

}  // namespace pln
