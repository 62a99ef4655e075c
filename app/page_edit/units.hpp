// Edit units of a series: the cards of the Pages view, the opening of a unit into its page list, the
// unit's files and their signature, and the editor's page rows.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_cache.hpp"
#include "core/result.hpp"
#include "page_edit/records.hpp"
#include "platform/file_stamp.hpp"
#include "platform/held_folder.hpp"

namespace pln {

struct UnitPage {
  std::filesystem::path source;  // the image folder or the archive holding the page
  bool archive = false;
  // Archive pages: the entry name. Folder pages: the image file's full path as text.
  std::string entry;
  std::filesystem::path file;  // folder pages: the image file itself (its name may not be valid text)
  std::uint64_t chapter_index = 0;
  std::uint64_t page_index = 0;
  bool zip = false;                // listed from a ZIP central directory, whatever the file's extension
  std::uint64_t zip_position = 0;  // ZIP pages: the entry's position in the central directory
};

struct OpenedUnit {
  std::vector<UnitPage> pages;
  std::vector<std::uint64_t> chapter_indices;  // the chosen chapters, ascending
  std::vector<std::string> labels;             // their labels, same order
  std::string note;
};

struct UnitFile {
  std::filesystem::path path;
  bool archive = false;
  // An archive already open (-1: none), which the change replaces by renaming a new file over its name:
  // backed up from that file, whatever `path` names by then, as another name of it where it can be.
  int descriptor = -1;
  // The archive's version when it was read: the change replaces only that one.
  std::optional<FileStamp> read;
};

inline constexpr std::string_view kConvertNote =
    "Saving converts this RAR/7z archive to CBZ (the original is kept as a backup).";

// Two paths name the same file when their non-empty components are equal.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

Result<std::vector<EditUnit>> list_edit_units(std::uint64_t epoch, const std::string& series);
Result<OpenedUnit> open_edit_unit(ArchiveCache& archives, const std::string& series,
                                  const std::vector<std::uint64_t>& indices);
std::vector<UnitFile> unit_files(const std::vector<UnitPage>& pages);
// 16 lower-case hex digits over the unit files' paths, sizes and modification times.
std::string unit_signature(const std::vector<UnitPage>& pages);
// The folder's image files (links followed), sorted by name bytes; empty when it cannot be listed.
std::vector<std::filesystem::path> list_image_files(const std::filesystem::path& folder);
// The same in a folder of the series folder held open (or that folder itself), through it; links are left
// out, and a folder that can't be listed is an error.
Result<std::vector<std::filesystem::path>> list_image_files(const HeldFolder& series,
                                                            const std::filesystem::path& folder);
Result<PageEditInfo> edit_unit_info(ArchiveCache& archives, std::uint64_t epoch, const std::string& series,
                                    const std::vector<std::uint64_t>& indices);

}  // namespace pln
