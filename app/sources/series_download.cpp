/*
 * Runs one series download from start to finish: download_series clears the stop flag, reads the
 * output format and hands over to a Download object that lives for that one call. The run prepares
 * the series folder, fetches the chapter list, picks its targets and walks them in number order,
 * page by page. Fetched pages collect in batches for the placer, which calls back into the run
 * when a chapter is complete or can't be saved, so a fetched chapter counts once it is placed. A
 * cancel is kept in one member that the loops test. The chapters are packed, gathered or left
 * loose only after the placer has settled.
 */
#include "sources/series_download.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "library/folder_list.hpp"
#include "library/names.hpp"
#include "library/placement.hpp"
#include "platform/os_error.hpp"
#include "platform/rename_noreplace.hpp"
#include "sources/download_names.hpp"
#include "sources/page_fetch.hpp"
#include "sources/page_placing.hpp"
#include "sources/suwayomi_records.hpp"
#include "sources/volume_packing.hpp"

namespace pln {

namespace fs = std::filesystem;

void to_json(Json& j, const DownloadProgress& p) {
  j = Json::object();
  j["phase"] = p.phase;
  j["done"] = p.done;
  j["total"] = p.total;
  j["label"] = p.label;
  j["bytes_per_sec"] = p.bytes_per_sec;
}

void to_json(Json& j, const SeriesDownloadResult& r) {
  j = Json::object();
  j["series_path"] = r.series_path;
  j["chapters_downloaded"] = r.chapters_downloaded;
  j["volumes"] = r.volumes;
  j["cancelled"] = r.cancelled;
  j["volume_covers"] = cover_pairs(r.volume_covers);
  j["skipped_pages"] = r.skipped_pages;
  j["bytes_downloaded"] = r.bytes_downloaded;
  j["partial_paths"] = r.partial_paths;
}

// Without an emit function the event is dropped and the run goes on silently.
void emit_download_progress(const DownloadServices& services, DownloadProgress progress, std::string_view event) {
  if (services.emit) services.emit(event, Json(std::move(progress)));
}

namespace {

// One chapter to fetch: index addresses it in the server's paths, number sorts it and names its
// folder, and page_count is the list's own figure, used when the chapter's own request gives none.
struct Target {
  std::string name;
  std::int64_t index = 0;
  double number = 0;
  std::int64_t page_count = 0;
};

// Pages held written but not yet placed: bounds the open temporaries of a long chapter.
constexpr std::size_t kPagesPerSync = 64;

// Pages already in a chapter folder: its visible regular files that hold something.
std::int64_t page_files(const fs::path& folder) {
  std::int64_t n = 0;
  std::error_code ec;
  // An error ends the walk quietly. A folder that can't be opened counts as 0 pages, so its
  // chapter is fetched and not taken for complete.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = file_name_bytes(it->path());
    // Kept apart from ec, so that one unreadable entry is passed over without ending the walk.
    std::error_code e;
    if (name.empty() || name.front() == '.' || !it->is_regular_file(e)) continue;
    // On failure file_size returns the largest value of its type, which is above 0, so the error
    // has to be tested as well.
    if (it->file_size(e) > 0 && !e) ++n;
  }
  return n;
}

// The run: the chapter list, each chapter's pages fetched and placed, then the packing.
class Download {
 public:
  // Members are built in the order they are declared, so client_ exists before fetcher_ is given
  // it. The callbacks capture this, so the object must stay where it was built.
  Download(const DownloadRequest& r, const DownloadServices& s, OutputFormat format)
      : req_(r),
        svc_(s),
        format_(format),
        client_(r.conn),
        fetcher_(client_, s),
        placer_([this](std::size_t i) { chapter_done(i); },
                [this](std::size_t i, const fs::path& folder, const std::string& why) {
                  return chapter_failure(i, folder, why);
                }) {
    // Asked while a request runs, so a cancel can end one that is still waiting, not only be
    // noticed between two pages.
    client_.abort = [this] { return fetcher_.quiet_after_cancel(); };
  }

  Result<SeriesDownloadResult> run() {
    std::error_code ec;
    // Tested first, because create_directories below would build a missing root as well.
    if (!fs::is_directory(req_.library_root, ec))
      return fail("Set your library folder first (Settings \u2192 Library).");
    series_ = req_.library_root / safe_folder_name(req_.series_name);
    // Asked before the folder is created, so a refusal leaves nothing behind.
    if (svc_.guard) TRY(svc_.guard(series_));
    // Made by this run only when this run made it: a cancel offers what it made for deletion.
    created_series_ = fs::create_directories(series_, ec);
    // create_directories also returns false for a folder that already exists, so a failure shows
    // only in ec.
    if (ec) return fail(os_error_text(ec));
    keep_loose_ = keeps_downloads_loose(series_);

    const Json list = TRY(suwayomi_request(client_, manga_path("/chapters"), {{"onlineFetch", "true"}}));
    if (!list.is_array() || list.empty()) return fail("Suwayomi found no chapters for this series.");
    // Must be set before choose_targets, which reads it to know which of the plan's numbers to
    // match. A raw run or one without a plan never matches by volume.
    volume_mode_ = !req_.raw && !req_.plan.empty() && source_lists_volumes(list);
    choose_targets(list);
    if (targets_.empty()) return fail(unmatched_chapters_message(list, wanted_chapters()));

    // Covers are looked up only for volumes that could be packed as CBZ. The set makes a volume
    // named twice in the plan count once among the wanted numbers, while the last argument is the
    // plan's full length.
    if (format_ == OutputFormat::Cbz && !req_.raw && !req_.plan.empty()) {
      std::set<std::int64_t> wanted;
      for (const auto& v : req_.plan) wanted.insert(v.n);
      covers_ = lookup_volume_covers(req_, svc_, wanted, std::int64_t(req_.plan.size()));
    }

    // The rate is measured from here, so the time spent on the list and the covers doesn't lower
    // the first figure.
    window_start_ = now();
    // A cancelled chapter returns success and sets cancelled_, so the loop has to test the flag;
    // TRY leaves only on failures.
    for (std::size_t i = 0; i < targets_.size() && !cancelled_; ++i) TRY(chapter(i));
    // The last chapters may still be on their way into place. Both endings read the chapter count,
    // which is complete only after this.
    TRY(placer_.settle());
    if (cancelled_) return cancelled_result();
    return finish();
  }

 private:
  // ---- the chapter list ------------------------------------------------------------------------------

  std::string manga_path(std::string_view rest) const { return fmt::format("/api/v1/manga/{}{}", req_.manga_id, rest); }

  // Empty when there is no plan, which choose_targets takes as no restriction.
  std::vector<double> wanted_chapters() const {
    std::vector<double> out;
    for (const auto& v : req_.plan) out.insert(out.end(), v.chapters.begin(), v.chapters.end());
    return out;
  }

  // Keeps the list entries that the plan asks for. With a plan of volume 2 holding chapters 5 to
  // 8, the entries numbered 5 to 8 are kept; in volume mode it is the entry numbered 2.
  void choose_targets(const Json& list) {
    const std::vector<double> wanted = wanted_chapters();
    std::vector<double> volumes;
    for (const auto& v : req_.plan) volumes.push_back(double(v.n));
    auto among = [](double n, const std::vector<double>& in) {
      return std::any_of(in.begin(), in.end(), [&](double x) { return same_chapter(n, x); });
    };
    for (const auto& ch : list) {
      const auto number = chapter_number_of(ch);
      if (!number || !std::isfinite(*number)) continue;  // "inf" or "nan" names no chapter
      if (volume_mode_ ? !among(*number, volumes) : (!wanted.empty() && !among(*number, wanted))) continue;
      std::int64_t index = json_integer(ch, "index");
      // An index of 0 counts as not given. An entry without a usable one is left out, as its pages
      // couldn't be addressed.
      if (index == 0) index = json_integer(ch, "sourceOrder");
      if (index == 0) continue;
      targets_.push_back({json_string(ch, "name"), index, *number, json_integer(ch, "pageCount")});
    }
    // Lowest number first, whatever order the server used; equal numbers keep their list order.
    // The comparison relies on the filter above, since a NaN would break the sort's ordering rule.
    std::stable_sort(targets_.begin(), targets_.end(),
                     [](const Target& a, const Target& b) { return a.number < b.number; });
  }

  // ---- time, cancel and events -----------------------------------------------------------------------

  std::chrono::steady_clock::time_point now() const { return svc_.clock->steady(); }
  bool cancel_set() const { return svc_.cancel && svc_.cancel->requested(); }

  void progress(std::string phase, std::uint64_t done, std::uint64_t total, std::string label, std::uint64_t rate = 0) {
    emit_download_progress(svc_, {std::move(phase), done, total, std::move(label), rate});
  }

  // ---- chapters and pages ----------------------------------------------------------------------------

  Status chapter(std::size_t i) {
    const Target& t = targets_[i];
    const std::uint64_t n = targets_.size();
    if (cancel_set()) {
      cancelled_ = true;
      return {};
    }
    const std::string chapter_path = manga_path(fmt::format("/chapter/{}", t.index));
    // A failure here doesn't end the run: the count from the chapter list stands in. A chapter
    // with no count from either place is passed over.
    const auto fetched = suwayomi_request(client_, chapter_path);
    std::int64_t pages = fetched ? json_integer(*fetched, "pageCount") : 0;
    if (pages <= 0) pages = t.page_count;
    if (pages <= 0) return {};
    // Read again because the request takes time and a cancel may have ended it. Stopping here
    // leaves nothing new on disk for this chapter.
    if (cancel_set()) {
      cancelled_ = true;
      return {};
    }
    if (pages > kMaxPagesPerChapter) {
      fmt::print(stderr, "suwayomi: chapter {} claims {} pages; taking the first {}\n", chapter_number_text(t.number),
                 pages, kMaxPagesPerChapter);
      pages = kMaxPagesPerChapter;
    }
    const std::string base = chapter_folder_name(t.number);
    // A forced raw download asks for a unique folder name and leaves the "chapters" folder alone;
    // other runs take the plain name and may continue what is there.
    const bool copy = req_.raw && req_.force;
    const std::string name = copy ? unique_chapter_name(series_, base) : safe_folder_name(base);
    const fs::path folder = series_ / name;
    std::error_code ec;
    if (!copy && !is_folder(folder) && is_folder(series_ / "chapters" / name)) {
      // An earlier run's chapter comes back to be completed; left behind, it would be downloaded twice.
      if (auto moved = rename_no_replace(series_ / "chapters" / name, folder); !moved)
        return fail(fmt::format("Couldn't move {} back into {}: {}", path_text(series_ / "chapters" / name),
                                path_text(series_), moved.error()));
    }
    // Has to come before create_directories, as it records only folders this run makes. One just
    // moved back from "chapters" already exists and isn't listed, so a cancel won't offer it for
    // deletion.
    if (!is_folder(folder)) created_.push_back(path_text(folder));
    fs::create_directories(folder, ec);
    if (ec) return fail(os_error_text(ec));
    // Two entries with the same number can share a folder, which must reach the packing once.
    if (std::find(folders_.begin(), folders_.end(), folder) == folders_.end()) folders_.push_back(folder);

    if (placer_.placing_into(folder)) TRY(placer_.settle());  // its pages are counted once they are in place
    const std::string number = chapter_number_text(t.number);
    if (page_files(folder) >= pages && !req_.force) {
      TRY(placer_.settle());  // reported after the chapters before it
      // Counted by hand, since no pages are handed to the placer and chapter_done won't be called
      // for it.
      ++chapters_downloaded_;
      progress("download", i + 1, n, fmt::format("Ch. {} \u00b7 already downloaded", number));
      return {};
    }
    // Pages fetched so far are kept whatever ends the chapter: a cancel, a write failure or its end.
    auto started = PageBatch::start(folder, i);
    if (!started) return chapter_failure(i, folder, started.error());
    PageBatch pending = std::move(*started);
    for (std::int64_t p = 0; p < pages; ++p) {
      if (cancel_set()) {
        cancelled_ = true;
        return placer_.place_now(std::move(pending));
      }
      TRY(placer_.settle_if_placed());
      progress("download", i, n, fmt::format("Ch. {} \u00b7 page {}/{}", number, p + 1, pages), rate_);
      auto page = fetcher_.fetch(chapter_path, folder, p);
      if (!page) {
        // The first fault is the one reported; the pages that did arrive are kept.
        Status earlier = placer_.place_now(std::move(pending));
        if (!earlier) return earlier;
        return chapter_failure(i, folder, page.error());
      }
      // The flag is acted on further down, after a page that did arrive has joined the batch, so
      // that page is placed too.
      if (page->cancelled) cancelled_ = true;
      if (page->temp) {
        pending.pages.push_back({std::move(*page->temp), std::move(page->ext), p});
        // With 150 new pages, batches go off after 64 and 128 pages marked as not the last, and
        // the remaining 22 follow with the final mark. That final hand-off happens even when the
        // batch is empty, because it is what completes the chapter.
        if (pending.pages.size() >= kPagesPerSync) {
          auto next = PageBatch::start(folder, i);
          if (!next) return chapter_failure(i, folder, next.error());
          TRY(placer_.hand_off(std::move(pending), false));
          pending = std::move(*next);
        }
      }
      if (cancelled_) return placer_.place_now(std::move(pending));
      if (page->ok) {
        count_bytes(page->bytes);
        continue;
      }
      // An unreachable page doesn't fail the chapter. It is announced, listed in the result, and
      // the loop goes on with the next page.
      fmt::print(stderr, "suwayomi: skipping unreachable page \u2014 {}\n", page->error);
      std::string label = fmt::format("Ch. {} \u00b7 page {}", number, p + 1);
      emit_download_progress(svc_, {"download", i, n, label}, "suwayomi:page-skipped");
      skipped_.push_back(std::move(label));
    }
    // Done once its last pages are in place: reported then, while the next chapter downloads.
    return placer_.hand_off(std::move(pending), true);
  }

  // Updates the rate once at least 700 ms have passed, which also rules out a division by zero.
  // 1,400,000 bytes in 700 ms give 1,400,000 * 1000 / 700 = 2,000,000 bytes per second, shown
  // until a later page closes the next window.
  void count_bytes(std::uint64_t bytes) {
    bytes_ += bytes;
    window_bytes_ += bytes;
    const auto t = now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - window_start_).count();
    if (ms >= 700) {
      rate_ = window_bytes_ * 1000 / std::uint64_t(ms);
      window_bytes_ = 0;
      window_start_ = t;
    }
  }

  // "Couldn't save the pages of Ch. 3 in …: <reason>": which chapter failed, whichever page or thread did.
  Status chapter_failure(std::size_t i, const fs::path& folder, const std::string& why) const {
    return fail(fmt::format("Couldn't save the pages of Ch. {} in {}: {}", chapter_number_text(targets_[i].number),
                            path_text(folder), why));
  }

  // Called by the placer with the target's position, so i + 1 follows the place in the list and
  // not the number of chapters saved.
  void chapter_done(std::size_t i) {
    ++chapters_downloaded_;
    progress("download", i + 1, targets_.size(), fmt::format("Ch. {}", chapter_number_text(targets_[i].number)));
  }

  // ---- after the chapters ----------------------------------------------------------------------------

  SeriesDownloadResult base_result() const {
    SeriesDownloadResult r;
    r.series_path = path_text(series_);
    r.chapters_downloaded = chapters_downloaded_;
    r.skipped_pages = skipped_;
    r.bytes_downloaded = bytes_;
    return r;
  }

  SeriesDownloadResult cancelled_result() const {
    SeriesDownloadResult r = base_result();
    r.cancelled = true;
    // A series folder made by this run is offered whole; in one that was there before, only the
    // chapter folders this run created are named.
    r.partial_paths = created_series_ ? std::vector<std::string>{path_text(series_)} : created_;
    return r;
  }

  DownloadedChapters downloaded() const {
    DownloadedChapters d{series_, folders_, {}, volume_mode_};
    // One title per target, even for those that got no folder, so titles and folders can't be
    // paired by position.
    for (const auto& t : targets_) d.titles.push_back(t.name);
    return d;
  }

  Result<SeriesDownloadResult> finish() {
    SeriesDownloadResult result = base_result();
    if (keep_loose_) {
      // The chapters stay where they were written, read with the series' own.
    } else if (req_.raw || req_.plan.empty()) {
      if (req_.chapters_folder) TRY(gather_loose_chapters(downloaded()));
    } else {
      // A failure in packing fails the whole run, and the caller gets the error in place of the
      // result.
      PackedVolumes packed = TRY(pack_downloaded_volumes(req_, svc_, format_, downloaded(), covers_));
      result.volumes = std::move(packed.volumes);
      result.volume_covers = std::move(packed.covers);
    }
    progress("done", targets_.size(), targets_.size(), req_.series_name);
    return result;
  }

  // Held by reference: the request and the services must outlive the object, as they do in
  // download_series.
  const DownloadRequest& req_;
  const DownloadServices& svc_;
  OutputFormat format_;
  SuwayomiClient client_;
  PageFetcher fetcher_;
  fs::path series_;
  bool created_series_ = false;
  bool keep_loose_ = false;  // the series is read by its own chapter folders: downloads join them as they are
  bool volume_mode_ = false;
  std::vector<Target> targets_;
  std::vector<fs::path> folders_;
  std::vector<std::string> created_;
  std::uint64_t chapters_downloaded_ = 0;
  std::uint64_t bytes_ = 0;
  std::vector<std::string> skipped_;
  std::chrono::steady_clock::time_point window_start_{};
  std::uint64_t window_bytes_ = 0;
  std::uint64_t rate_ = 0;
  bool cancelled_ = false;
  VolumeCovers covers_;
  PagePlacer placer_;  // last: a run that ends early waits here for its pages to be placed
};

}  // namespace

Result<SeriesDownloadResult> download_series(const DownloadRequest& request, const DownloadServices& services) {
  // Cleared before anything can fail or read it, so a stop left over from an earlier run doesn't
  // end this one.
  if (services.cancel) services.cancel->clear();
  const OutputFormat format = TRY(parse_output_format(request.format));
  Download run(request, services, format);
  return run.run();
}

}  // namespace pln
