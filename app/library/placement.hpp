// Where a new chapter or volume of a series goes, under what name, and whether the series has it already:
// one answer for every writer of new items (Share's receiving, series downloads, organise). Only names
// are compared; the writers place without replacing, so an item that appears meanwhile still stays.
#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace pln {

// A new item's place: the file or folder it becomes, and whether the series holds it there already (in
// this form or another), so a writer that keeps what is there skips it or takes a free name.
struct ItemPlace {
  std::filesystem::path path;
  bool present = false;
  friend bool operator==(const ItemPlace&, const ItemPlace&) = default;
};

// The extensions a chapter comes in as one file: its archives and the book formats.
bool is_chapter_file_extension(std::string_view ext);

// A chapter that arrives as the file `name`, in the form its series keeps chapters in so the listing
// counts it with the rest. Present when the series holds an entry of its name or its stem (a chapter
// folder), or a chapter archive of its stem, names compared by chapter_name_key: that entry is the place. Else a series
// read by its chapter folders takes an archive's pages as one more folder named by the stem (never a stem named like a
// file of pages, which would read as a file's place), any other series the file.
ItemPlace arriving_chapter_place(const std::filesystem::path& series, std::string_view name);

// A chapter written as the page folder `name`: in the series folder; present when the name is taken there
// or in its "chapters" folder (files and folders alike).
ItemPlace chapter_folder_place(const std::filesystem::path& series, std::string_view name);

// Whether chapters downloaded into the series stay chapter folders in the series folder, beside the rest:
// true for a series read by its own chapter folders that holds no organised volumes. Packed into a volume
// there, the volume's chapters would come first, numbered from 1, and hide the user's; gathered into its
// "chapters" folder, they would never be read (that folder is read only when the series folder lists
// nothing). Asked before the download writes anything.
bool keeps_downloads_loose(const std::filesystem::path& series);

enum class VolumeHome { SeriesFolder, FormatFolder };
// The series folder itself, or its "volumes <ext>".
std::filesystem::path volume_folder(const std::filesystem::path& series, std::string_view ext, VolumeHome home);

// Where a set of volumes of one format is written. Where the format's folder holds volumes, there, unless
// the series folder is preferred and holds numbered volumes too; else in the series folder when it is
// preferred or holds numbered volumes, else in the format's folder.
VolumeHome written_volumes_home(const std::filesystem::path& series, std::string_view ext, bool prefer_series_folder);

// The folder one arriving volume goes in: where the series keeps its volumes, of whatever format; else, in
// a series with no volumes folder at all, the series folder when the sender keeps them there; else the
// format's folder. The sender only picks between these two, never names a folder.
std::filesystem::path arriving_volume_folder(const std::filesystem::path& series, std::string_view ext,
                                             bool sender_in_series_folder);

// `name` in `folder`, present when anything of that name is there (a link counts as itself).
ItemPlace file_place(const std::filesystem::path& folder, std::string_view name);

// `base`, else "<base> (2)", "(3)", …: the first that `taken` turns down.
std::string free_name(std::string_view base, const std::function<bool(const std::string&)>& taken);

}  // namespace pln
