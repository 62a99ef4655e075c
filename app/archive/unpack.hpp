// Unpacking a whole archive into a new folder (the program's own release archives), with the checks a
// hostile archive needs: no entry may land outside the folder, no link or device is made, and the
// entries and bytes written are capped.
#pragma once
#include <cstdint>
#include <filesystem>

#include "core/result.hpp"

namespace pln {

struct UnpackLimits {
  std::uint64_t max_total_bytes = 1ull << 30;
  std::uint64_t max_entries = 20'000;
};

// Creates `dest` (which must not exist yet) and writes every entry of `archive` below it, keeping the
// execute bits. On any failure `dest` is removed again and the sentence says why.
Status unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& dest,
                      const UnpackLimits& limits = {});

}  // namespace pln
