// Saving a page edit: the unit reopened and compared with what the editor showed, the plan, the changed
// pages encoded, the undo record, every new file written beside its place, then one commit of moves and
// removals, a new epoch and the maps that keep the reader's place.
#pragma once
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "page_edit/records.hpp"
#include "page_edit/rewrite.hpp"
#include "page_edit/store.hpp"
#include "platform/temp_file.hpp"

namespace pln {

struct ApplyRequest {
  std::string path;  // the series folder
  std::vector<std::uint64_t> indices;
  std::string sig;
  std::vector<PageEditKeep> keep;
  std::string title;
};

// `roots`: the library's canonical roots; nothing outside them is written, renamed or removed.
Result<PageEditResult> apply_page_edits(PageEditStore& edits, ArchiveCache& archives, const ApplyRequest& request,
                                        const std::vector<std::filesystem::path>& roots, const ProgressSink& progress);

// "{} — use Undo to restore the original pages."
std::string use_undo(std::string_view error);

// After a commit that failed part-way: the edit is rolled back at once and `error` is the answer; only when
// the roll-back fails too is it "<error> — use Undo …", the record left for the next start.
std::string rolled_back(PageEditStore& edits, std::string_view undo_id, const std::vector<std::filesystem::path>& roots,
                        std::string_view error);

// The commit of an edit that replaces one archive: `written` renamed over it while it still holds the
// version `read`, then a new epoch. Not renamed (another version took the name meanwhile, or the rename
// failed), the archive is as it was and the prepared change is dropped; renamed but not yet on disk, or no
// new epoch, the edit is rolled back.
Status place_replacement(PageEditStore& edits, TempFile& written, const FileStamp& read, std::string_view undo_id,
                         const std::filesystem::path& record, const std::vector<std::filesystem::path>& roots);

}  // namespace pln
