// Looking after the library folders themselves: picking sub-folders, measuring sizes, moving series to
// the trash (only from inside the library) and a health report of a root's series folders.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "platform/trash.hpp"

namespace pln {

// The visible sub-folder names of a folder (links to folders count), sorted ignoring letter case.
Result<std::vector<std::string>> list_subfolders(const std::string& path);

// The bytes below a folder, or a file's size. Fails with "Not found: <root>".
Result<std::uint64_t> library_bytes(const std::string& root);

// Moves one entry of a held folder to the trash; fails with the reason.
using TrashMover = std::function<Status(const HeldEntry&)>;

// Moves the paths to the trash, in order, when every one is absolute and lies strictly inside a
// library root (themselves absolute) and holds none: a link is moved itself and must point inside the
// library too. Nothing moves unless every path passes. Returns the paths moved, as passed; a path that
// no longer exists is skipped. Stops at the first path not moved.
Result<std::vector<std::string>> delete_series(const std::vector<std::string>& library_roots,
                                               const std::vector<std::string>& paths, const TrashMover& trash);

struct LooseSeries {
  std::string title;
  std::string path;
  std::uint64_t bytes = 0;
  std::uint64_t chapters = 0;
  std::vector<std::string> warnings;
  std::vector<std::pair<std::string, std::uint64_t>> formats;  // extension, file count; by extension
};
void to_json(Json& j, const LooseSeries& s);

struct FileTally {
  std::uint64_t bytes = 0;
  std::map<std::string, std::uint64_t> formats;  // lower-cased extension → files
};
FileTally tally_folder_files(const std::filesystem::path& folder);

// One row per series folder of the root, largest first.
Result<std::vector<LooseSeries>> library_insights(const std::string& root);

}  // namespace pln
