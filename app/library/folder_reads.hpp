// The folders one piece of library work reads (a series' summary, one chapter listing), each listed once
// and kept while that work lasts: every step that asks about a folder, or about a name inside a folder
// already listed, is answered from the one listing instead of the disk, and a name the listing lacks is
// not probed. Single-threaded; made for one piece of work and dropped after it.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "library/folder_stamp.hpp"
#include "platform/file_facts.hpp"

namespace pln {

struct FolderView {
  bool readable = false;  // the folder could be listed
  bool complete = false;  // and its listing was read to the end
  std::vector<ListedEntry> entries;
  const ListedEntry* find(std::string_view name) const;
};

class FolderReads {
 public:
  FolderReads() = default;
  // The stamped folder (a series folder) is listed with its entries' own facts, for its stamp.
  explicit FolderReads(std::filesystem::path stamped) : stamped_(std::move(stamped)) {}

  // The folder's listing, read on first use.
  const FolderView& view(const std::filesystem::path& folder);
  // What folder / name is, links followed: from the folder's listing, or from the disk when the listing
  // cannot tell (an unreadable folder, a listing cut short).
  FileType type_of(const std::filesystem::path& folder, std::string_view name);
  bool is_folder(const std::filesystem::path& folder, std::string_view name) {
    return type_of(folder, name) == FileType::Directory;
  }
  // folder_stamp of the stamped folder, from its listing.
  FolderStamp stamp();
  // The own facts of an entry of the stamped folder, when its listing read them.
  const FileFacts* own_facts(const std::filesystem::path& folder, std::string_view name);

 private:
  std::optional<std::filesystem::path> stamped_;
  std::unordered_map<std::string, FolderView> views_;  // by path text; references stay valid
};

}  // namespace pln
