// Unpacking a whole archive into a new folder (the program's own release archives, a server release), with
// the checks a hostile archive needs: no entry may land outside the folder, no device is made, a link only
// when asked for and only one that points inside, and the entries and bytes written are capped. Entries
// are streamed to their files, never held in memory whole.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace pln {

struct UnpackLimits {
  std::uint64_t max_total_bytes = 1ull << 30;
  std::uint64_t max_entries = 20'000;
  std::uint64_t max_entry_bytes = 128ull << 20;
  // Relative symbolic links whose target stays inside the folder (and passes through no other link) are
  // made; any other link fails the whole unpack. Without this, every link does.
  bool inner_links = false;
};

// An entry's place below the folder it is unpacked into, as its components ("." and empty ones dropped), or
// none when its name could reach outside: absolute, a ".." component, a backslash (a separator elsewhere)
// or a NUL.
std::optional<std::vector<std::string>> entry_components_inside(std::string_view name);

// Creates `dest` (which must not exist yet) and writes every entry of `archive` below it, keeping the
// execute bits. On any failure `dest` is removed again and the sentence says why.
Status unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& dest,
                      const UnpackLimits& limits = {});

}  // namespace pln
