#include "thumbnail/cover_entry.hpp"

#include <algorithm>
#include <array>

#include "archive/archive.hpp"
#include "archive/entry_reader.hpp"
#include "archive/zip_names.hpp"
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
  const std::string_view base = base_name(lower);
  if (base.starts_with('.')) return false;
  const auto dot = base.rfind('.');
  if (dot == std::string_view::npos) return false;
  return std::ranges::find(kCoverExtensions, base.substr(dot + 1)) != kCoverExtensions.end();
}

int cover_rank(std::string_view name) {
  const std::string base = ascii_lower(base_name(name));
  return base.starts_with("cover") || base.starts_with("!0000_cover") ? 1 : 0;
}

std::strong_ordering compare_entry_names(std::string_view a, std::string_view b) {
  if (const int ra = cover_rank(a), rb = cover_rank(b); ra != rb) return rb <=> ra;
  return natural_cmp(a, b);
}

std::optional<std::string> pick_zip_cover(const std::filesystem::path& archive) {
  const auto names = zip_entry_names(archive);
  if (!names) return std::nullopt;
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < names->size(); ++i) {
    const std::string& name = (*names)[i];
    if (is_cover_candidate(name) && (!best || compare_entry_names((*names)[*best], name) > 0)) best = i;
  }
  if (!best) return std::nullopt;
  // Refuses an encrypted entry, a method other than stored or Deflate and one over the cap, and checks
  // the CRC-32 at the entry's end.
  return read_zip_page(archive, *best, (*names)[*best], kMaxCoverBytes);
}

std::optional<std::string> pick_rar_cover(const std::filesystem::path& archive, ArchiveKind kind) {
  auto reader = open_entry_reader(archive, kind);
  if (!reader) return std::nullopt;
  std::string best_name;
  std::optional<std::string> best;
  EntryHeader header;
  while (reader->next(header) == WalkStep::Entry) {
    std::string name = lossy_utf8(header.name);
    std::ranges::replace(name, '\\', '/');
    const bool wanted = header.readable && header.size && *header.size <= kMaxCoverBytes && is_cover_candidate(name) &&
                        (!best || compare_entry_names(name, best_name) < 0);
    if (!wanted) {
      if (!reader->skip()) break;
      continue;
    }
    auto bytes = reader->read();
    if (!bytes) break;
    best = std::move(bytes);
    best_name = std::move(name);
  }
  return best;
}

}  // namespace pln
