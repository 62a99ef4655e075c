/*
 * Turns the chapter folders of a download into volume files. The plan is settled first, since a
 * folder may hold a whole volume rather than a chapter; then the volumes are exported, checked
 * against what was downloaded, the folders removed or gathered, and the covers baked in last. The
 * check looks at folders on the disk, so it has to run before they are moved or deleted. The cover
 * map belongs to the caller and is filled only when it comes in empty, so an earlier lookup is
 * reused. A cover that is not found or cannot be inserted does not fail the call, while failed
 * packing or gathering does.
 */
#include "sources/volume_packing.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/ascii.hpp"
#include "core/unicode_space.hpp"
#include "jobs/progress.hpp"
#include "library/folder_list.hpp"
#include "library/names.hpp"
#include "library/placement.hpp"
#include "organize/volume_export.hpp"
#include "platform/rename_noreplace.hpp"
#include "sources/download_names.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

using Covers = std::vector<std::pair<std::uint64_t, std::string>>;

void progress(const DownloadServices& svc, std::string phase, std::uint64_t done, std::uint64_t total,
              std::string label) {
  emit_download_progress(svc, {std::move(phase), done, total, std::move(label)});
}

// "Vol. 1", "vol.2", "vol 3", "vol": what the split test counts as a volume-titled chapter.
bool volume_named(const std::string& title) {
  // After a bare "vol" a dot or space is required, so "Volcano" does not count, while anything
  // beginning with "volume" does.
  const std::string key = ascii_lower(trim_unicode_space(title));
  return key == "vol" || key.starts_with("volume") || key.starts_with("vol.") || key.starts_with("vol ");
}

// Numbers come out in folder order, unsorted, and a folder whose name yields no number is left
// out. With `existing_only`, so is a path that is not a folder on the disk at the time of the
// call.
std::vector<double> folder_numbers(const DownloadedChapters& chapters, bool existing_only) {
  std::vector<double> out;
  for (const auto& f : chapters.folders) {
    if (existing_only && !is_folder(f)) continue;
    if (auto n = first_number(file_name_bytes(f))) out.push_back(*n);
  }
  return out;
}

// The plan the volumes are packed by: rebuilt when the source delivers whole volumes as its chapters.
std::vector<PlanVolume> packing_plan(const DownloadRequest& req, const DownloadServices& svc,
                                     const DownloadedChapters& chapters) {
  if (chapters.volume_mode) {
    std::vector<double> kept;
    // A folder is kept only if its number matches a volume number of the request; the chapter
    // lists in the plan play no part here.
    for (double n : folder_numbers(chapters, false))
      if (std::any_of(req.plan.begin(), req.plan.end(), [&](const PlanVolume& v) { return same_chapter(n, v.n); }))
        kept.push_back(n);
    std::sort(kept.begin(), kept.end());
    std::vector<PlanVolume> plan;
    // The folder's number serves as both volume and sole chapter: 3.5 becomes volume 3 holding
    // chapter 3.5. Clamping comes before the cast because converting an out-of-range double to an
    // integer is undefined.
    for (double n : kept) plan.push_back({std::uint32_t(std::clamp(std::trunc(n), 0.0, 4294967295.0)), {n}});
    progress(svc, "organize", 0, plan.size() * 100,
             fmt::format("Source lists whole volumes \u2014 packing {} tomes", plan.size()));
    return plan;
  }
  const std::size_t d = chapters.folders.size(), p = req.plan.size(), r = chapters.titles.size();
  std::size_t t = 0;
  for (const auto& v : req.plan) t += v.chapters.size();
  const std::uint64_t entries = count_folder_entries(chapters.folders);
  const std::size_t vn = std::count_if(chapters.titles.begin(), chapters.titles.end(), volume_named);
  // Integer division, so 159 entries over 2 folders average 79 and do not count as big.
  const bool big = d > 0 && entries / d >= 80;
  // Either sign counts only when there are fewer folders than planned chapters and the plan
  // averages at least two chapters per volume. The signs are half the titles named as volumes, or
  // big folders numbering little more than the volumes. With p = 10, t = 90 and 11 folders
  // averaging 180 entries, 11 <= 10 + 2 holds and the plan is rebuilt.
  const bool one_file_per_volume = d < t && d >= 2 && p >= 2 && t >= 2 * p &&
                                   ((r >= 2 && 2 * vn >= r) || (big && d <= p + std::max<std::size_t>(1, p / 5)));
  if (!one_file_per_volume) return req.plan;
  std::vector<double> numbers = folder_numbers(chapters, false);
  std::sort(numbers.begin(), numbers.end());
  if (numbers.size() < 2) return req.plan;
  std::vector<PlanVolume> plan;
  // Volumes are numbered by sorted position, not by the folder's own number: folders 1, 2 and 4
  // become volumes 1, 2 and 3, the last holding chapter 4.
  for (std::size_t i = 0; i < numbers.size(); ++i) plan.push_back({std::uint32_t(i + 1), {numbers[i]}});
  progress(svc, "organize", 0, plan.size() * 100,
           fmt::format("Source packs one volume per file \u2014 splitting into {} tomes", plan.size()));
  return plan;
}

// Returns the volume and URL of each cover that went in. Only CBZ output is handled, and a volume
// whose label yields no integer is passed over.
Covers bake_covers(const DownloadRequest& req, const DownloadServices& svc, OutputFormat format,
                   const std::vector<OrganizedVolume>& volumes, std::size_t planned, VolumeCovers& covers) {
  Covers applied;
  std::vector<std::pair<std::int64_t, std::string>> numbered;
  for (const auto& v : volumes)
    if (auto n = first_integer_in_label(v)) numbered.push_back(*n);
  if (format != OutputFormat::Cbz || numbered.empty()) return applied;
  if (covers.empty()) {
    std::set<std::int64_t> wanted;
    for (const auto& [n, _] : numbered) wanted.insert(n);
    covers = lookup_volume_covers(req, svc, wanted, std::int64_t(planned));
  }
  const std::uint64_t total = numbered.size();
  progress(svc, "cover", 0, total, "Fetching covers\u2026");
  // With nothing to fetch, progress still goes to its total so that the phase ends complete.
  if (covers.empty() || !svc.cover_image) {
    progress(svc, "cover", total, total, "Adding covers\u2026");
    return applied;
  }
  for (std::size_t k = 0; k < numbered.size(); ++k) {
    const auto& [number, file] = numbered[k];
    progress(svc, "cover", k, total, "Adding covers\u2026");
    auto it = covers.find(number);
    if (it == covers.end()) {
      fmt::print(stderr, "[covers] volume {}: no MangaDex cover resolved for this volume\n", number);
      continue;
    }
    // The lambda gives TRY a scope to return from, so a failed fetch costs this volume its cover
    // and the loop goes on.
    Status baked = [&]() -> Status {
      const std::string image = TRY(svc.cover_image(it->second.url));
      try {
        return bake_cbz_cover(svc.temps, file, cover_entry_name(it->second.file_name, it->second.locale), image);
      } catch (const std::exception& e) {
        return fail(e.what());
      }
    }();
    if (baked)
      applied.emplace_back(std::uint64_t(number), it->second.url);
    else
      fmt::print(stderr, "[covers] volume {}: cover insert failed: {}\n", number, baked.error());
  }
  progress(svc, "cover", total, total, "Adding covers\u2026");
  return applied;
}

}  // namespace

Json cover_pairs(const Covers& pairs) {
  Json out = Json::array();
  for (const auto& [volume, url] : pairs) out.push_back(Json::array({volume, url}));
  return out;
}

VolumeCovers lookup_volume_covers(const DownloadRequest& req, const DownloadServices& svc,
                                  const std::set<std::int64_t>& wanted, std::int64_t expected) {
  if (!svc.covers || wanted.empty()) return {};
  VolumeCovers covers = svc.covers({req.series_name}, wanted, expected);
  // An empty result is returned without an event, so listeners are told only of covers that were
  // found.
  if (covers.empty() || !svc.emit) return covers;
  Covers pairs;
  for (const auto& [volume, choice] : covers) pairs.emplace_back(std::uint64_t(volume), choice.url);
  svc.emit("suwayomi:covers", Json{{"covers", cover_pairs(pairs)}});
  return covers;
}

// Stops at the first failed move; folders moved before it stay in "chapters". Paths that are not
// folders are skipped.
Status gather_loose_chapters(const DownloadedChapters& chapters) {
  std::error_code ec;
  const fs::path into = chapters.series / "chapters";
  fs::create_directories(into, ec);
  for (const auto& f : chapters.folders)
    if (is_folder(f) && f.has_filename())
      if (auto moved = rename_no_replace_synced(f, into / f.filename()); !moved)
        return fail(fmt::format("Couldn't move {} into {}: {}", path_text(f), path_text(into), moved.error()));
  return {};
}

Result<PackedVolumes> pack_downloaded_volumes(const DownloadRequest& req, const DownloadServices& svc,
                                              OutputFormat format, const DownloadedChapters& chapters,
                                              VolumeCovers& covers) {
  const std::vector<PlanVolume> plan = packing_plan(req, svc, chapters);
  const bool in_series =
      written_volumes_home(chapters.series, extension_word(format), req.volumes_in_root) == VolumeHome::SeriesFolder;
  const ProgressSink sink([&](const JobProgress& p) { progress(svc, "organize", p.done, p.total, p.label); });
  Result<std::vector<OrganizedVolume>> written;
  try {
    written = export_volumes(svc.temps, chapters.series, plan, format, req.name_template, in_series, req.force, sink);
  } catch (const std::exception& e) {
    return fail(fmt::format("The packing task failed: {}", e.what()));
  }
  if (!written) return std::unexpected(std::move(written.error()));
  PackedVolumes packed{std::move(*written), {}};

  std::vector<std::string> labels;
  for (const auto& v : packed.volumes) labels.push_back(v.n);
  // Limited to folders present now, so the check below weighs the plan against chapters that
  // really are on the disk.
  const std::vector<double> downloaded = folder_numbers(chapters, true);
  std::string missing;
  for (const auto& v : plan)
    if (volume_needs_packing(v, labels, downloaded))
      missing += fmt::format("{}Vol. {}", missing.empty() ? "" : ", ", volume_text(v.n));
  if (!missing.empty())
    return fail(
        fmt::format("Downloaded the chapters but couldn't pack {} into a volume. The chapters were kept in "
                    "{} \u2014 retry the download to pack them.",
                    missing, path_text(chapters.series)));
  // Reached only when no volume is missing, because the failure above promises that the chapters
  // were kept. Without a `remove_folder` handler the folders stay where they are.
  if (req.delete_loose) {
    for (const auto& f : chapters.folders)
      if (svc.remove_folder) svc.remove_folder(f);
  } else {
    TRY(gather_loose_chapters(chapters));
  }
  packed.covers = bake_covers(req, svc, format, packed.volumes, plan.size(), covers);
  return packed;
}

}  // namespace pln
