// The cheap change stamp of a folder: how many visible entries it holds and the newest last-write
// second among them. Listing caches, scans and covers compare it to notice changes.
#pragma once
#include <cstdint>
#include <filesystem>

namespace pln {

struct FolderStamp {
  std::uint64_t mtime = 0;    // whole seconds since 1970 of the newest direct entry
  std::uint64_t entries = 0;  // direct entries, hidden names and Thumbs.db / desktop.ini left out
  friend bool operator==(const FolderStamp&, const FolderStamp&) = default;
};

// (0, 0) for a folder that cannot be listed.
FolderStamp folder_stamp(const std::filesystem::path& folder);

}  // namespace pln
