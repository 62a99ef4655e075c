/*
 * Finds the cover image in a comic archive by entry name, then by whether its bytes read and pass
 * the caller's check. Both pickers share the same name filter and ordering. The ZIP one lists and
 * sorts the entries before reading any, while the RAR and 7z one walks the archive once and
 * unpacks whenever a name beats the best so far. Failed reads and rejected images count toward the
 * limit on tries in both.
 */
#include "thumbnail/cover_entry.hpp"

#include <algorithm>
#include <array>

#include "archive/archive.hpp"
#include "archive/entry_reader.hpp"
#include "archive/image_name.hpp"
#include "core/ascii.hpp"
#include "core/natural_order.hpp"
#include "core/utf8.hpp"

namespace pln {

namespace {

std::string_view base_name(std::string_view name) {
  const auto slash = name.find_last_of("/\\");
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

constexpr std::array<std::string_view, 8> kCoverExtensions{"jpg", "jpeg", "png", "gif", "bmp", "webp", "avif", "heic"};

}  // namespace

bool is_cover_candidate(std::string_view name) {
  const std::string lower = ascii_lower(name);
  if (lower.ends_with('/') || lower.starts_with("__macosx/")) return false;
  // `base` is a view into `lower`, which must outlive it.
  const std::string_view base = base_name(lower);
  if (base.starts_with('.')) return false;
  const auto dot = base.rfind('.');
  if (dot == std::string_view::npos) return false;
  return std::ranges::find(kCoverExtensions, base.substr(dot + 1)) != kCoverExtensions.end();
}

int cover_rank(std::string_view name) {
  const std::string base = ascii_lower(base_name(name));
  return base.starts_with("cover") || base.starts_with(kCoverEntryPrefix) ? 1 : 0;
}

std::strong_ordering compare_entry_names(std::string_view a, std::string_view b) {
  // The operands are swapped so that the higher rank sorts first; names are compared only when the
  // ranks are equal.
  if (const int ra = cover_rank(a), rb = cover_rank(b); ra != rb) return rb <=> ra;
  return natural_cmp(a, b);
}

std::optional<std::string> pick_zip_cover(const std::filesystem::path& archive, const CoverCheck& usable) {
  std::vector<ZipPageEntry> candidates;
  for (auto& entry : zip_page_entries(archive))
    if (is_cover_candidate(entry.name)) candidates.push_back(std::move(entry));
  // Stable: among equal names the first in the archive is tried first.
  std::ranges::stable_sort(
      candidates, [](const ZipPageEntry& a, const ZipPageEntry& b) { return compare_entry_names(a.name, b.name) < 0; });
  // Cut after sorting, so the best-placed names are the ones that remain.
  if (candidates.size() > kMaxCoverTries) candidates.resize(kMaxCoverTries);
  for (const auto& entry : candidates) {
    // Checks the cap and the CRC-32 at the entry's end.
    auto bytes = read_zip_page(archive, entry.index, entry.name, kMaxCoverBytes);
    if (bytes && (!usable || usable(*bytes))) return bytes;
  }
  return std::nullopt;
}

std::optional<std::string> pick_rar_cover(const std::filesystem::path& archive, const CoverCheck& usable,
                                          ArchiveKind kind) {
  auto reader = open_entry_reader(archive, kind);
  if (!reader) return std::nullopt;
  std::string best_name;
  std::optional<std::string> best;
  unsigned tries = 0;
  EntryHeader header;
  while (tries < kMaxCoverTries && reader->next(header) == WalkStep::Entry) {
    std::string name = lossy_utf8(header.name);
    // The folder and "__MACOSX/" tests look only for forward slashes.
    std::ranges::replace(name, '\\', '/');
    // The size must be known and within the cap before anything is unpacked into memory. The
    // strict comparison keeps the earlier of two equal names. For 5.jpg, 2.jpg, cover.png, 1.jpg,
    // the first three are unpacked and 1.jpg is skipped.
    const bool wanted = header.readable && header.size && *header.size <= kMaxCoverBytes && is_cover_candidate(name) &&
                        (!best || compare_entry_names(name, best_name) < 0);
    if (!wanted) {
      if (!reader->skip()) break;
      continue;
    }
    ++tries;
    // An entry that does not unpack (damaged data, a bad checksum) or is no usable cover gives way to the
    // next; when the damage also ends the walk, the next step says so.
    auto bytes = reader->read();
    if (!bytes || (usable && !usable(*bytes))) continue;
    best = std::move(bytes);
    best_name = std::move(name);
  }
  return best;
}

}  // namespace pln
