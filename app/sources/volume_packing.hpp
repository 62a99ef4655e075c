// A series download's chapters made into volumes: the plan they are packed by (rebuilt when the source
// delivers whole volumes, or one volume per file), the volumes written with MangaDex covers baked in, and
// the chapter folders then gathered into "chapters" or sent to the Trash.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "organize/records.hpp"
#include "organize/volume_covers.hpp"
#include "organize/volume_name.hpp"
#include "sources/series_download.hpp"

namespace pln {

// What the chapters of a run left on the disk.
struct DownloadedChapters {
  std::filesystem::path series;
  std::vector<std::filesystem::path> folders;  // each chapter folder the run wrote into, in that order
  std::vector<std::string> titles;             // the source's names of the chapters the run set out to fetch
  bool volume_mode = false;                    // the source's chapters are whole volumes
};

// MangaDex's covers by volume number.
using VolumeCovers = std::map<std::int64_t, MangaDexCover>;
// The covers of the wanted volumes, announced as "suwayomi:covers"; none without a lookup or a wanted volume.
VolumeCovers lookup_volume_covers(const DownloadRequest& request, const DownloadServices& services,
                                  const std::set<std::int64_t>& wanted, std::int64_t expected);
// [[volume, url], …] as the events and the result carry them.
Json cover_pairs(const std::vector<std::pair<std::uint64_t, std::string>>& pairs);

// Moves each chapter folder into "<series>/chapters". A chapter that cannot be moved stays where it is,
// whole, and the move's failure is the download's.
Status gather_loose_chapters(const DownloadedChapters& chapters);

struct PackedVolumes {
  std::vector<OrganizedVolume> volumes;
  std::vector<std::pair<std::uint64_t, std::string>> covers;  // volume number and the cover baked into it
};
// The chapters packed by the request's plan, the loose folders removed or gathered after, and the covers
// baked in (`covers` looked up first when still empty). Fails when a planned volume whose chapters came
// could not be packed, keeping the chapters.
Result<PackedVolumes> pack_downloaded_volumes(const DownloadRequest& request, const DownloadServices& services,
                                              OutputFormat format, const DownloadedChapters& chapters,
                                              VolumeCovers& covers);

}  // namespace pln
