// Writing the files of a page edit under temporary names: every touched archive as a new CBZ (untouched
// ZIP entries copied without recompressing, ComicInfo.xml's page list dropped and its count set), image
// folder pages as temporary files. Nothing here replaces a library file: the moves and removals come
// back as lists for the commit.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "jobs/progress.hpp"
#include "page_edit/page_sources.hpp"
#include "page_edit/plan.hpp"
#include "platform/held_folder.hpp"
#include "platform/temp_file.hpp"

namespace pln {

struct FileMove {
  std::filesystem::path from, to;
};

struct RewriteLists {
  std::vector<FileMove> moves_aside;                    // loose images moved into a folder target under a temp name
  std::vector<FileMove> folder_page_moves;              // temporary page files to their final names
  std::vector<FileMove> archive_moves;                  // written archives to their destinations
  std::vector<FileMove> new_archive_moves;              // written new volumes: their destination must stay free
  std::vector<std::filesystem::path> replaced_sources;  // RAR/7z files a CBZ beside them replaces
  std::vector<UnitFile> emptied_sources;                // files left with nothing in them
};

struct RewriteRequest {
  const HeldFolder& folder;  // the series folder: every file is made through it
  const std::vector<UnitFile>& files;
  const std::vector<NewVolumePlan>& volumes;
  const std::vector<std::filesystem::path>& touched;
  const std::vector<PlannedPage>& planned;  // by output position, final names set
  const std::vector<UnitPage>& pages;
  PageSourceCache& cache;
  const std::map<std::uint64_t, std::string>& encoded;  // by output position
  std::string token;                                    // makes temporary names unique to this edit
  ProgressSink progress;
};

// The temporary paths the rewrite will make, in the order it makes them, so they can be recorded
// before the first exists. Fails as the rewrite would when a converted archive's CBZ already exists.
Result<std::vector<std::filesystem::path>> rewrite_temps(const RewriteRequest& request);

// Files written so far stay when it fails; they are all among rewrite_temps.
Status rewrite_edited_archive(const RewriteRequest& request, RewriteLists& out);

// Entries of a ZIP unit file that are not its listed pages, by central-directory position.
Result<std::vector<std::uint64_t>> zip_extra_entries(PageSourceCache& cache, const std::filesystem::path& file,
                                                     const std::vector<UnitPage>& pages);

// A new archive at `written` (which must not exist): the cover stored first, then every entry of
// `source` in directory order but those named in `leave_out`, copied without recompressing (ComicInfo.xml
// set to `count` pages), and read back. What was written stays on failure.
Status insert_cover_entry(const TempFile& written, std::string_view cover_name, std::string_view cover,
                          const ZipArchive& source, const std::set<std::string>& leave_out, std::uint64_t count);

bool is_comicinfo_name(std::string_view name);
// Drops the <Pages> list and sets <PageCount>.
std::string rewrite_comicinfo_pages(std::string_view text, std::uint64_t count);

}  // namespace pln
