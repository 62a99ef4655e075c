// The sending side's first steps: what of a series can be sent, and the pick made into single files (a
// chapter folder becomes a stored CBZ, made while it is sent or packed into a private staging folder).
#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/folder_zip_stream.hpp"
#include "core/result.hpp"
#include "share/records.hpp"

namespace pln {

// Volume files of the series' volumes folder (sorted by lower-cased name), then its chapters in the
// library's order; never fails (unreadable folders make the list shorter, sizes 0).
std::vector<SendItem> share_series_items(const std::filesystem::path& series, const std::string& title);

// How a pick's chapter folders become files: made while they are sent (a push, which starts at once), or
// packed ahead into staging (a pull, which may come much later, when the folder could have changed).
enum class ChapterFolders { Streamed, Staged };

struct PreparedSend {
  std::vector<SendItem> items;
  // Per item: a streamed chapter folder's archive (its item's path stays the folder's).
  std::vector<std::optional<FolderZip>> folders;
  std::optional<std::filesystem::path> staging;  // only when a chapter folder was packed
};
// Checks each item against the disk, gives it a safe name and a fresh size, and lays chapter folders out
// as stored CBZs of their pages and ComicInfo.xml (no dotfiles, lower-cased byte order); staged ones are
// packed into "<position>-<name>.cbz" in a staging folder of this user's only. A failed preparation
// removes the archives it wrote.
Result<PreparedSend> prepare_send_items(const std::string& transfer_id, const std::vector<SendItem>& items,
                                        ChapterFolders folders = ChapterFolders::Staged);

}  // namespace pln
