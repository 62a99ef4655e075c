// The cheap change stamp of a folder: how many visible entries it holds and the newest last-write
// second among them. Listing caches, scans and covers compare it to notice changes.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/file_facts.hpp"

namespace pln {

struct FolderStamp {
  std::uint64_t mtime = 0;    // whole seconds since 1970 of the newest direct entry
  std::uint64_t entries = 0;  // direct entries, hidden names and Thumbs.db / desktop.ini left out
  friend bool operator==(const FolderStamp&, const FolderStamp&) = default;
};

// (0, 0) for a folder that cannot be listed.
FolderStamp folder_stamp(const std::filesystem::path& folder);
// Counts one listed entry with its own facts (none when they could not be read) into the stamp.
void add_to_stamp(FolderStamp& stamp, std::string_view name, const std::optional<FileFacts>& own);

}  // namespace pln
