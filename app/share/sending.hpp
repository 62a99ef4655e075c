// The sending side's first steps: what of a series can be sent, and the pick made into single files (chapter
// folders packed into stored CBZs in a private staging folder).
#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "share/records.hpp"

namespace pln {

// Volume files of the series' volumes folder (sorted by lower-cased name), then its chapters in the
// library's order; never fails (unreadable folders make the list shorter, sizes 0).
std::vector<SendItem> share_series_items(const std::filesystem::path& series, const std::string& title);

struct PreparedSend {
  std::vector<SendItem> items;
  std::optional<std::filesystem::path> staging;  // only when a chapter folder was packed
};
// Checks each item against the disk, gives it a safe name and a fresh size, and packs chapter folders
// into "<position>-<name>.cbz" in a staging folder of this user's only. A failed preparation removes the
// archives it wrote.
Result<PreparedSend> prepare_send_items(const std::string& transfer_id, const std::vector<SendItem>& items);

}  // namespace pln
