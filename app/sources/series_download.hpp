// A series from a Suwayomi server into the library: the chapters a volume plan names (or all of them),
// one folder per chapter with one file per page, then packed into volumes with MangaDex covers baked in.
// Progress leaves as events; a cancel ends the run at the next chapter or page and reports what it left.
// The run is here; a page's fetch is page_fetch.hpp, putting the written pages in place page_placing.hpp,
// and making volumes of the chapters volume_packing.hpp.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/clock.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "jobs/stop.hpp"
#include "organize/records.hpp"
#include "organize/volume_covers.hpp"
#include "platform/temp_sweep.hpp"
#include "sources/suwayomi_client.hpp"

namespace pln {

struct DownloadRequest {
  SuwayomiConn conn;
  std::int64_t manga_id = 0;
  std::filesystem::path library_root;
  std::string series_name;
  std::vector<PlanVolume> plan;
  std::string format;
  std::optional<std::string> name_template;
  bool delete_loose = false;
  bool raw = false;
  bool chapters_folder = false;
  bool volumes_in_root = false;
  bool force = false;
};

// The payload of "suwayomi:progress" and "suwayomi:page-skipped".
struct DownloadProgress {
  std::string phase;  // "download", "organize", "cover", "done"
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::string label;
  std::uint64_t bytes_per_sec = 0;
};
void to_json(Json& j, const DownloadProgress& p);

struct SeriesDownloadResult {
  std::string series_path;
  std::uint64_t chapters_downloaded = 0;
  std::vector<OrganizedVolume> volumes;
  bool cancelled = false;
  std::vector<std::pair<std::uint64_t, std::string>> volume_covers;
  std::vector<std::string> skipped_pages;
  std::uint64_t bytes_downloaded = 0;
  std::vector<std::string> partial_paths;
};
void to_json(Json& j, const SeriesDownloadResult& r);

// The session's stop of the series download: set by its cancel command, cleared when one starts.
using SeriesDownloadStop = JobStop<struct SeriesDownload>;

// What a download reaches besides the server: the front end, MangaDex, the library guard and the Trash.
struct DownloadServices {
  std::function<void(std::string_view event, const Json& payload)> emit;
  CoverLookup covers;
  CoverFetch cover_image;
  // Whether the series folder (which may not exist yet) may be written; the refusal otherwise.
  std::function<Status(const std::filesystem::path& series)> guard;
  // Deletes a packed chapter folder (into the Trash); failures are ignored.
  std::function<void(const std::filesystem::path& folder)> remove_folder;
  StopFlag* cancel = nullptr;  // cleared at the start, read before each chapter and page
  const Clock* clock = &system_clock();
  TempLedger temps;  // where the pages' and volumes' temporaries are recorded for the start-up sweep
};
// A progress record as "suwayomi:progress", or as another event that carries one, when the services emit.
void emit_download_progress(const DownloadServices& services, DownloadProgress progress,
                            std::string_view event = "suwayomi:progress");

// Limits that keep a lying server from filling the disk or the memory.
inline constexpr std::int64_t kMaxPagesPerChapter = 5000;
inline constexpr std::uint64_t kMaxPageBytes = 64ull << 20;

Result<SeriesDownloadResult> download_series(const DownloadRequest& request, const DownloadServices& services);

}  // namespace pln
