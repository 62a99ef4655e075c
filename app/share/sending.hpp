// The sending side's first steps: what of a series can be sent, the pick made into single files (chapter
// folders packed into stored CBZs in a private staging folder), and the transfer records a send keeps.
#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "share/records.hpp"

namespace pln {

struct ShareContext;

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

// The transfer table's changes; each tells the front end, an unknown id changes nothing.
void insert_transfer(ShareContext& ctx, Transfer transfer);
void transfer_set_prepared(ShareContext& ctx, const std::string& id, const std::vector<SendItem>& items);
void transfer_set_status(ShareContext& ctx, const std::string& id, const std::string& status);
void transfer_fail(ShareContext& ctx, const std::string& id, const std::string& sentence);
bool cancel_asked(ShareContext& ctx, const std::string& id);

}  // namespace pln
