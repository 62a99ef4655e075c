// The file steps of the automation flows on a series folder: rename, move, copy, free space and the
// metadata file. Their own refusals are Spanish sentences; a step the system refuses answers the
// system's text. Every step reads and writes only inside the library, and acts through the folders it
// checked, held open.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "core/result.hpp"
#include "platform/temp_sweep.hpp"

namespace pln {

// The rename a move tries first; tests put one in that fails the way another file system would.
using RenameFn = std::function<std::error_code(const std::filesystem::path&, const std::filesystem::path&)>;

struct FlowPlace {
  std::vector<std::filesystem::path> library_roots;
  RenameFn rename;                // empty: the system's rename that never replaces
  std::filesystem::path pending;  // where work in progress is recorded for the next start; empty: nowhere
  TempLedger temps;               // where the folders of temporaries are recorded
};

// Renames `path` to its parent joined with the trimmed `new_name`; answers the new path (or `path` when
// the name is its own).
Result<std::string> flow_rename_path(const FlowPlace& place, const std::string& path, const std::string& new_name);

// Moves `path` into `dest_dir` (created when missing); across file systems it copies the whole tree as
// a copy does, then sets the source aside under a hidden name and removes it. Answers the new path.
Result<std::string> flow_move_path(const FlowPlace& place, const std::string& path, const std::string& dest_dir);

// Copies `path` into `dest_dir` (created when missing); answers the path of the copy. The copy is made
// under a hidden name, on disk, then renamed into place: the target is either missing or whole.
Result<std::string> flow_copy_path(const FlowPlace& place, const std::string& path, const std::string& dest_dir);

// What a killed copy or move left, by the records in `pending`: a hidden partial copy is removed, and so is
// a source set aside once its copy was in place. Records of a writer still running are left alone.
void finish_flow_work(const std::filesystem::path& pending);

// Replaces `series_path`/metadata.json with `json_text` as given, through a temporary file.
Status flow_write_metadata(const FlowPlace& place, const std::string& series_path, const std::string& json_text);

}  // namespace pln
