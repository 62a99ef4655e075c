// Which entry of a comic archive is its cover, and that entry's bytes. Among the entries named like images,
// one whose file name starts with "cover" (or "!0000_cover", as our own volumes name it) comes first,
// then the rest in natural order; among equal names the first in the archive wins.
#pragma once
#include <compare>
#include <cstdint>
#include <filesystem>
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

// ZIP: the cover is chosen by name alone from the central directory; none when the archive does not open,
// has no candidate, or the chosen entry is encrypted, neither stored nor Deflate, larger than
// kMaxCoverBytes or damaged. No other entry is tried.
std::optional<std::string> pick_zip_cover(const std::filesystem::path& archive);

// RAR (4 and 5), or 7z when `kind` says so, walked once from the start: entries that are folders,
// encrypted, too large or no better than the best so far are passed over; each better one is unpacked in
// memory at once. Whatever stops the walk (a damaged header or entry), the best entry unpacked before it
// is the answer.
std::optional<std::string> pick_rar_cover(const std::filesystem::path& archive, ArchiveKind kind = ArchiveKind::Rar);

}  // namespace pln
