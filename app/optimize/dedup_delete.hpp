// Acting on pages the duplicate scan reported: deleting the chosen ones (loose files moved to the
// desktop's trash, ZIP-family archives rewritten without them after the page-edit store kept the original) and serving
// one page whole for the large preview. Only pages inside the library roots are touched or served.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "library/maintenance.hpp"
#include "page_edit/store.hpp"

namespace pln {

struct PageSel {
  std::string chapter_path;  // the archive for an archive page
  std::string entry;         // the entry name, or the loose file's full path
  bool in_archive = false;
};

// An object {chapterPath, entry, inArchive} or the array [chapterPath, entry, inArchive]; the error is
// the reason alone.
Result<PageSel> read_page_sel(const Json& value);

struct DuplicateDeletion {
  std::uint64_t deleted = 0;
  std::uint64_t repacked_archives = 0;
  std::uint64_t skipped = 0;
  std::vector<std::string> warnings;  // one per file, archive or entry that failed, in the order they did
};

void to_json(Json& j, const DuplicateDeletion& d);

// Loose files in path order, each handed to `trash`, then each archive once. An archive is replaced only
// by a copy that was flushed to disk and read back with every kept entry's CRC and stored size unchanged,
// and only once the page-edit store holds the original (its history's undo puts it back).
DuplicateDeletion delete_duplicate_pages(PageEditStore& edits, const std::vector<PageSel>& selections,
                                         const std::vector<std::filesystem::path>& roots, const TrashMover& trash);

inline constexpr std::uint64_t kPageImageCap = 64ull << 20;

// The page as a data URL of its exact bytes, when it lies inside the roots and is an image.
Result<std::string> dedup_page_image(const PageSel& page, const std::vector<std::filesystem::path>& roots);

}  // namespace pln
