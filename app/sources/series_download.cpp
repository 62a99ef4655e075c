#include "sources/series_download.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <future>
#include <limits>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/ascii.hpp"
#include "core/unicode_space.hpp"
#include "image/image.hpp"
#include "library/folder_list.hpp"
#include "library/names.hpp"
#include "library/placement.hpp"
#include "organize/volume_export.hpp"
#include "platform/durable_file.hpp"
#include "platform/os_error.hpp"
#include "platform/read_file.hpp"
#include "platform/rename_noreplace.hpp"
#include "platform/temp_file.hpp"
#include "sources/download_names.hpp"
#include "sources/suwayomi_records.hpp"

namespace pln {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void to_json(Json& j, const DownloadProgress& p) {
  j = Json::object();
  j["phase"] = p.phase;
  j["done"] = p.done;
  j["total"] = p.total;
  j["label"] = p.label;
  j["bytes_per_sec"] = p.bytes_per_sec;
}

namespace {

Json cover_pairs(const std::vector<std::pair<std::uint64_t, std::string>>& pairs) {
  Json out = Json::array();
  for (const auto& [volume, url] : pairs) out.push_back(Json::array({volume, url}));
  return out;
}

}  // namespace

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

namespace {

struct Target {
  std::string name;
  std::int64_t index = 0;
  double number = 0;
  std::int64_t page_count = 0;
};

// The first bytes of a page that tell its image format.
constexpr std::size_t kSignatureBytes = 64;
// A page's bytes are written in blocks this big, not in each network read's few KB.
constexpr std::size_t kWriteBlock = 1 << 20;
// The most one network read hands over (curl's largest receive buffer): a block never grows past both.
constexpr std::size_t kReadChunk = 512 << 10;

constexpr std::string_view kPageExtensions[] = {"jpg", "jpeg", "png", "webp", "avif", "gif", "bmp"};

// Pages held written but not yet placed: bounds the open temporaries of a long chapter.
constexpr std::size_t kPagesPerSync = 64;

// "Vol. 1", "vol.2", "vol 3", "vol": what the split test counts as a volume-titled chapter.
bool volume_named(const Target& t) {
  const std::string key = ascii_lower(trim_unicode_space(t.name));
  return key == "vol" || key.starts_with("volume") || key.starts_with("vol.") || key.starts_with("vol ");
}

// Pages already in a chapter folder: its visible regular files that hold something.
std::int64_t page_files(const fs::path& folder) {
  std::int64_t n = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = file_name_bytes(it->path());
    std::error_code e;
    if (name.empty() || name.front() == '.' || !it->is_regular_file(e)) continue;
    if (it->file_size(e) > 0 && !e) ++n;
  }
  return n;
}

// Enough of a page's start for its header, whatever comes before it (a JPEG's EXIF and colour profile).
constexpr std::uint64_t kHeaderBytes = 1ull << 20;

std::string page_extension(ImageFormat f) {
  switch (f) {
    case ImageFormat::Jpeg: return "jpg";
    case ImageFormat::Png: return "png";
    case ImageFormat::Gif: return "gif";
    case ImageFormat::WebP: return "webp";
    case ImageFormat::Bmp: return "bmp";
    case ImageFormat::Avif: return "avif";
  }
  return "jpg";
}

class Download {
 public:
  Download(const DownloadRequest& r, const DownloadServices& s, OutputFormat format)
      : req_(r), svc_(s), format_(format), client_(r.conn) {
    client_.abort = [this] { return quiet_after_cancel(); };
    block_.reserve(kWriteBlock + kReadChunk);
  }

  Result<SeriesDownloadResult> run() {
    std::error_code ec;
    if (!fs::is_directory(req_.library_root, ec))
      return fail("Set your library folder first (Settings \u2192 Library).");
    series_ = req_.library_root / safe_folder_name(req_.series_name);
    if (svc_.guard) TRY(svc_.guard(series_));
    // Made by this run only when this run made it: a cancel offers what it made for deletion.
    created_series_ = fs::create_directories(series_, ec);
    if (ec) return fail(os_error_text(ec));
    keep_loose_ = keeps_downloads_loose(series_);

    const Json list = TRY(suwayomi_request(client_, manga_path("/chapters"), {{"onlineFetch", "true"}}));
    if (!list.is_array() || list.empty()) return fail("Suwayomi found no chapters for this series.");
    volume_mode_ = !req_.raw && !req_.plan.empty() && source_lists_volumes(list);
    choose_targets(list);
    if (targets_.empty()) return fail(unmatched_chapters_message(list, wanted_chapters()));

    if (format_ == OutputFormat::Cbz && !req_.raw && !req_.plan.empty()) {
      std::set<std::int64_t> wanted;
      for (const auto& v : req_.plan) wanted.insert(v.n);
      lookup_covers(wanted, std::int64_t(req_.plan.size()));
    }

    window_start_ = now();
    for (std::size_t i = 0; i < targets_.size() && !cancelled_; ++i) TRY(chapter(i));
    TRY(settle());
    if (cancelled_) return cancelled_result();
    return finish();
  }

 private:
  // ---- the chapter list ------------------------------------------------------------------------------

  std::string manga_path(std::string_view rest) const { return fmt::format("/api/v1/manga/{}{}", req_.manga_id, rest); }

  std::vector<double> wanted_chapters() const {
    std::vector<double> out;
    for (const auto& v : req_.plan) out.insert(out.end(), v.chapters.begin(), v.chapters.end());
    return out;
  }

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
      if (index == 0) index = json_integer(ch, "sourceOrder");
      if (index == 0) continue;
      targets_.push_back({json_string(ch, "name"), index, *number, json_integer(ch, "pageCount")});
    }
    std::stable_sort(targets_.begin(), targets_.end(),
                     [](const Target& a, const Target& b) { return a.number < b.number; });
  }

  // ---- time, cancel and events -----------------------------------------------------------------------

  std::chrono::steady_clock::time_point now() const { return svc_.clock->steady(); }
  bool cancel_set() const { return svc_.cancel && svc_.cancel->requested(); }

  // After a cancel a request goes on while bytes arrive, and ends once it has been silent for 2 s.
  bool quiet_after_cancel() {
    if (!cancel_set()) return false;
    const auto t = now();
    if (!cancel_seen_) cancel_seen_ = t;
    return t - std::max(*cancel_seen_, last_data_) >= 2s;
  }

  void wait(std::chrono::milliseconds ms) {
    const auto until = now() + ms;
    while (!cancel_set()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now());
      if (left.count() <= 0) return;
      svc_.clock->sleep_for(std::min(left, std::chrono::milliseconds(50)));
    }
  }

  void emit(std::string_view event, std::string phase, std::uint64_t done, std::uint64_t total, std::string label,
            std::uint64_t rate = 0) {
    if (svc_.emit) svc_.emit(event, Json(DownloadProgress{std::move(phase), done, total, std::move(label), rate}));
  }
  void progress(std::string phase, std::uint64_t done, std::uint64_t total, std::string label, std::uint64_t rate = 0) {
    emit("suwayomi:progress", std::move(phase), done, total, std::move(label), rate);
  }

  // ---- chapters and pages ----------------------------------------------------------------------------

  Status chapter(std::size_t i) {
    const Target& t = targets_[i];
    const std::uint64_t n = targets_.size();
    if (cancel_set()) {
      cancelled_ = true;
      return {};
    }
    const auto fetched = suwayomi_request(client_, manga_path(fmt::format("/chapter/{}", t.index)));
    std::int64_t pages = fetched ? json_integer(*fetched, "pageCount") : 0;
    if (pages <= 0) pages = t.page_count;
    if (pages <= 0) return {};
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
    if (!is_folder(folder)) created_.push_back(path_text(folder));
    fs::create_directories(folder, ec);
    if (ec) return fail(os_error_text(ec));
    if (std::find(folders_.begin(), folders_.end(), folder) == folders_.end()) folders_.push_back(folder);

    if (placing_ && placing_->folder == folder) TRY(settle());  // its pages are counted once they are in place
    const std::string number = chapter_number_text(t.number);
    if (page_files(folder) >= pages && !req_.force) {
      TRY(settle());  // reported after the chapters before it
      ++chapters_downloaded_;
      progress("download", i + 1, n, fmt::format("Ch. {} \u00b7 already downloaded", number));
      return {};
    }
    // Pages fetched so far are kept whatever ends the chapter: a cancel, a write failure or its end.
    auto started = Pending::start(folder, i);
    if (!started) return chapter_failure(i, folder, started.error());
    Pending pending = std::move(*started);
    for (std::int64_t p = 0; p < pages; ++p) {
      if (cancel_set()) {
        cancelled_ = true;
        return place_now(std::move(pending));
      }
      TRY(settle_if_placed());
      progress("download", i, n, fmt::format("Ch. {} \u00b7 page {}/{}", number, p + 1, pages), rate_);
      auto page = fetch_page(t, p, folder);
      if (!page) {
        // The first fault is the one reported; the pages that did arrive are kept.
        Status earlier = place_now(std::move(pending));
        if (!earlier) return earlier;
        return chapter_failure(i, folder, page.error());
      }
      if (page->temp) {
        pending.pages.push_back({std::move(*page->temp), std::move(page->ext), p});
        if (pending.pages.size() >= kPagesPerSync) {
          auto next = Pending::start(folder, i);
          if (!next) return chapter_failure(i, folder, next.error());
          TRY(hand_off(std::move(pending), false));
          pending = std::move(*next);
        }
      }
      if (cancelled_) return place_now(std::move(pending));
      if (page->ok) {
        count_bytes(page->bytes);
        continue;
      }
      fmt::print(stderr, "suwayomi: skipping unreachable page \u2014 {}\n", page->error);
      std::string label = fmt::format("Ch. {} \u00b7 page {}", number, p + 1);
      emit("suwayomi:page-skipped", "download", i, n, label);
      skipped_.push_back(std::move(label));
    }
    // Done once its last pages are in place: reported then, while the next chapter downloads.
    return hand_off(std::move(pending), true);
  }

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

  struct Page {
    bool ok = false;
    std::uint64_t bytes = 0;
    std::string error;
    std::optional<TempFile> temp;  // a good page's written temporary, still to be placed
    std::string ext;
  };

  // Good pages of one chapter folder waiting to be placed. They are on the disk before their renames, as any
  // user file is, but by one wait for the file system (opened before the first of them was written) instead
  // of a sync each, and the folder is synced once for them all. What is not placed is removed with its
  // temporary.
  struct Pending {
    struct Written {
      TempFile temp;
      std::string ext;
      std::int64_t p = 0;
    };
    fs::path folder;
    std::size_t chapter = 0;  // the target's position
    FileSystemSync synced;
    std::vector<Written> pages;

    static Result<Pending> start(const fs::path& folder, std::size_t chapter) {
      return Pending{folder, chapter, TRY(FileSystemSync::open(folder)), {}};
    }

    Status place_all() {
      if (pages.empty()) return {};
      for (auto& w : pages) TRY(w.temp.finish(WriteMode::Cache));  // its mode set; the sync follows for all
      TRY(synced.wait());
      for (auto& w : pages) {
        // Page 5 is one file: a copy under another extension from an earlier run goes.
        for (std::string_view other : kPageExtensions) {
          if (other == w.ext) continue;
          std::error_code ec;
          const fs::path old = folder / fmt::format("{:04}.{}", w.p + 1, other);
          if (fs::is_regular_file(fs::symlink_status(old, ec))) fs::remove(old, ec);
        }
        TRY(w.temp.place(WriteMode::Cache, Placement::Replace));
      }
      return sync_folder(folder);
    }
  };

  // The batch being placed on its own thread while the next pages download. Its future is the thread: it
  // is joined when the batch is settled, and by the destructor (of a run that ends early, even by a throw).
  struct Placing {
    std::future<Status> placed;
    std::size_t chapter = 0;
    fs::path folder;
    bool ends_chapter = false;
  };

  // "Couldn't save the pages of Ch. 3 in …: <reason>": which chapter failed, whichever page or thread did.
  Status chapter_failure(std::size_t i, const fs::path& folder, const std::string& why) const {
    return fail(fmt::format("Couldn't save the pages of Ch. {} in {}: {}", chapter_number_text(targets_[i].number),
                            path_text(folder), why));
  }

  static Status place_guarded(Pending& pending) {
    try {
      return pending.place_all();
    } catch (const std::exception& e) {
      return fail(e.what());
    }
  }

  // The pages of an unfinished chapter (a cancel, a failed page), placed at once after the batch before them.
  Status place_now(Pending&& pending) {
    TRY(settle());
    if (Status placed = place_guarded(pending); !placed)
      return chapter_failure(pending.chapter, pending.folder, placed.error());
    return {};
  }

  void chapter_done(std::size_t i) {
    ++chapters_downloaded_;
    progress("download", i + 1, targets_.size(), fmt::format("Ch. {}", chapter_number_text(targets_[i].number)));
  }

  // Waits for the batch on its way; a chapter it ends is done now that its pages are on the disk. Its
  // failure is that chapter's, and the download's.
  Status settle() {
    if (!placing_) return {};
    Placing batch = std::move(*placing_);
    placing_.reset();
    if (Status placed = batch.placed.get(); !placed)
      return chapter_failure(batch.chapter, batch.folder, placed.error());
    if (batch.ends_chapter) chapter_done(batch.chapter);
    return {};
  }
  // The same without waiting when the batch is already in place: its chapter is reported as early as it can be.
  Status settle_if_placed() {
    if (!placing_ || placing_->placed.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return {};
    return settle();
  }

  // One batch at a time: the one before is settled first.
  Status hand_off(Pending&& pending, bool ends_chapter) {
    TRY(settle());
    if (pending.pages.empty()) {
      if (ends_chapter) chapter_done(pending.chapter);
      return {};
    }
    Placing batch{{}, pending.chapter, pending.folder, ends_chapter};
    batch.placed = std::async(std::launch::async, [p = std::move(pending)]() mutable {
      Status placed = place_guarded(p);
      p.pages.clear();  // the temporaries of a batch that failed go before it is settled
      return placed;
    });
    placing_ = std::move(batch);
    return {};
  }

  // One attempt: the body streamed into a temporary beside the page's file, handed back to be synced and
  // renamed over it (the pages are the user's now). An empty body or one that is no image is a failed attempt,
  // as a 404 is. The error of the Result is a file that could not be written, which ends the download.
  Result<Page> attempt(const std::string& path, const fs::path& folder, std::int64_t p) {
    FetchRequest r = client_.request(path);
    r.max_bytes = kMaxPageBytes;
    long status = 0;
    std::string ext = "jpg";
    std::optional<TempFile> temp;
    std::optional<std::string> write_error;
    std::uint64_t received = 0;
    bool good = false, not_image = false;
    // The first bytes wait until they show an image's signature: an error page served as 200 (whatever
    // its Content-Type) is a failed page, not a picture. Later ones gather here into blocks, in one buffer kept
    // for the whole run: a page's worth of memory taken and given back for each page costs more than its copy.
    std::string& lead = block_;
    lead.clear();
    auto flush = [&] {
      auto w = temp->file().write(lead);
      lead.clear();
      if (!w) write_error = w.error();
      return bool(w);
    };
    std::optional<ImageFormat> format;
    auto start_file = [&] {
      // Named by its bytes: a server's Content-Type may say anything.
      format = sniff_image_format(lead);
      if (!format) {
        not_image = true;
        return false;
      }
      ext = page_extension(*format);
      auto made = TempFile::beside(svc_.temps, folder / fmt::format("{:04}.{}", p + 1, ext));
      if (!made) {
        write_error = made.error();
        return false;
      }
      temp.emplace(std::move(*made));
      return true;
    };
    HttpSink sink;
    sink.started = [&](const HttpHead& head) {
      status = head.status;
      good = status >= 200 && status <= 299;
    };
    sink.write = [&](std::string_view chunk) {
      if (!good) return false;
      received += chunk.size();
      last_data_ = now();
      lead.append(chunk);
      if (!temp) return lead.size() < kSignatureBytes || start_file();
      return lead.size() < kWriteBlock || flush();
    };
    auto head = client_.stream(r, sink);
    if (write_error) return fail(*write_error);
    if (status != 0 && !good)
      return Page{false, 0, fmt::format("Suwayomi returned {} for {}", suwayomi_status(status), path)};
    if (not_image) return Page{false, 0, "the page is not an image"};
    if (!head) {
      const HttpFailure& f = head.error();
      return Page{false, 0, f.fault == HttpFault::TooLarge ? "the page is larger than 64 MiB" : f.detail};
    }
    if (!temp && !start_file()) {  // a body shorter than the signatures' reach
      if (write_error) return fail(*write_error);
      return Page{false, 0, "the page is not an image"};
    }
    if (!flush()) return fail(*write_error);
    // A signature and anything after it is no page: its header must give the picture's size (AVIF's is
    // not read here).
    std::string head_bytes;
    if (*format != ImageFormat::Avif &&
        (!read_exact_at(temp->file().descriptor(), 0, std::size_t(std::min<std::uint64_t>(received, kHeaderBytes)),
                        head_bytes) ||
         !image_size(head_bytes, *format)))
      return Page{false, 0, "the page is not an image"};
    return Page{true, received, {}, std::move(temp), std::move(ext)};
  }

  Result<Page> fetch_page(const Target& t, std::int64_t p, const fs::path& folder) {
    const std::string refresh = manga_path(fmt::format("/chapter/{}", t.index));
    const std::string path = fmt::format("{}/page/{}", refresh, p);
    std::string last;
    // Quick failures are asked again; a page whose attempts have taken a server's silence already (it
    // stalled) is not: four silences a page kept a stalled server's download going for hours.
    const auto started = now();
    for (int k = 1; k <= 4 && (k == 1 || now() - started < suwayomi_silence()); ++k) {
      if (cancel_set()) break;
      Page page = TRY(attempt(path, folder, p));
      if (page.ok) return page;
      last = std::move(page.error);
      if (cancel_set()) break;
      (void)suwayomi_request(client_, refresh);
      if (cancel_set()) break;
      wait(std::chrono::milliseconds(300 * k));
    }
    if (cancel_set()) {
      cancelled_ = true;
      return Page{};
    }
    return Page{false, 0, last + " (after 4 attempts)"};
  }

  // ---- covers ----------------------------------------------------------------------------------------

  void lookup_covers(const std::set<std::int64_t>& wanted, std::int64_t expected) {
    if (!svc_.covers || wanted.empty()) return;
    covers_ = svc_.covers({req_.series_name}, wanted, expected);
    if (covers_.empty() || !svc_.emit) return;
    std::vector<std::pair<std::uint64_t, std::string>> pairs;
    for (const auto& [volume, choice] : covers_) pairs.emplace_back(std::uint64_t(volume), choice.url);
    svc_.emit("suwayomi:covers", Json{{"covers", cover_pairs(pairs)}});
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
    r.partial_paths = created_series_ ? std::vector<std::string>{path_text(series_)} : created_;
    return r;
  }

  std::vector<double> folder_numbers(bool existing_only) const {
    std::vector<double> out;
    for (const auto& f : folders_) {
      if (existing_only && !is_folder(f)) continue;
      if (auto n = first_number(file_name_bytes(f))) out.push_back(*n);
    }
    return out;
  }

  // The plan the volumes are packed by: rebuilt when the source delivers whole volumes as its chapters.
  std::vector<PlanVolume> packing_plan() {
    if (volume_mode_) {
      std::vector<double> kept;
      for (double n : folder_numbers(false))
        if (std::any_of(req_.plan.begin(), req_.plan.end(), [&](const PlanVolume& v) { return same_chapter(n, v.n); }))
          kept.push_back(n);
      std::sort(kept.begin(), kept.end());
      std::vector<PlanVolume> plan;
      for (double n : kept) plan.push_back({std::uint32_t(std::clamp(std::trunc(n), 0.0, 4294967295.0)), {n}});
      progress("organize", 0, plan.size() * 100,
               fmt::format("Source lists whole volumes \u2014 packing {} tomes", plan.size()));
      return plan;
    }
    const std::size_t d = folders_.size(), p = req_.plan.size(), r = targets_.size();
    std::size_t t = 0;
    for (const auto& v : req_.plan) t += v.chapters.size();
    const std::uint64_t entries = count_folder_entries(folders_);
    const std::size_t vn = std::count_if(targets_.begin(), targets_.end(), volume_named);
    const bool big = d > 0 && entries / d >= 80;
    const bool one_file_per_volume = d < t && d >= 2 && p >= 2 && t >= 2 * p &&
                                     ((r >= 2 && 2 * vn >= r) || (big && d <= p + std::max<std::size_t>(1, p / 5)));
    if (!one_file_per_volume) return req_.plan;
    std::vector<double> numbers = folder_numbers(false);
    std::sort(numbers.begin(), numbers.end());
    if (numbers.size() < 2) return req_.plan;
    std::vector<PlanVolume> plan;
    for (std::size_t i = 0; i < numbers.size(); ++i) plan.push_back({std::uint32_t(i + 1), {numbers[i]}});
    progress("organize", 0, plan.size() * 100,
             fmt::format("Source packs one volume per file \u2014 splitting into {} tomes", plan.size()));
    return plan;
  }

  // A chapter that cannot be moved stays where it is, whole, and the move's failure is the download's.
  Status gather_loose() {
    std::error_code ec;
    const fs::path into = series_ / "chapters";
    fs::create_directories(into, ec);
    for (const auto& f : folders_)
      if (is_folder(f) && f.has_filename())
        if (auto moved = rename_no_replace_synced(f, into / f.filename()); !moved)
          return fail(fmt::format("Couldn't move {} into {}: {}", path_text(f), path_text(into), moved.error()));
    return {};
  }

  Result<SeriesDownloadResult> finish() {
    SeriesDownloadResult result = base_result();
    if (keep_loose_) {
      // The chapters stay where they were written, read with the series' own.
    } else if (req_.raw || req_.plan.empty()) {
      if (req_.chapters_folder) TRY(gather_loose());
    } else {
      const std::vector<PlanVolume> plan = packing_plan();
      const bool in_series =
          written_volumes_home(series_, extension_word(format_), req_.volumes_in_root) == VolumeHome::SeriesFolder;
      const ProgressSink sink([this](const JobProgress& p) { progress("organize", p.done, p.total, p.label); });
      Result<std::vector<OrganizedVolume>> written;
      try {
        written = export_volumes(svc_.temps, series_, plan, format_, req_.name_template, in_series, req_.force, sink);
      } catch (const std::exception& e) {
        return fail(fmt::format("The packing task failed: {}", e.what()));
      }
      if (!written) return std::unexpected(std::move(written.error()));
      result.volumes = std::move(*written);

      std::vector<std::string> labels;
      for (const auto& v : result.volumes) labels.push_back(v.n);
      const std::vector<double> downloaded = folder_numbers(true);
      std::string missing;
      for (const auto& v : plan)
        if (volume_needs_packing(v, labels, downloaded))
          missing += fmt::format("{}Vol. {}", missing.empty() ? "" : ", ", volume_text(v.n));
      if (!missing.empty())
        return fail(
            fmt::format("Downloaded the chapters but couldn't pack {} into a volume. The chapters were kept in "
                        "{} \u2014 retry the download to pack them.",
                        missing, path_text(series_)));
      if (req_.delete_loose) {
        for (const auto& f : folders_)
          if (svc_.remove_folder) svc_.remove_folder(f);
      } else {
        TRY(gather_loose());
      }
      result.volume_covers = bake_covers(result.volumes, plan.size());
    }
    progress("done", targets_.size(), targets_.size(), req_.series_name);
    return result;
  }

  std::vector<std::pair<std::uint64_t, std::string>> bake_covers(const std::vector<OrganizedVolume>& volumes,
                                                                 std::size_t planned) {
    std::vector<std::pair<std::uint64_t, std::string>> applied;
    std::vector<std::pair<std::int64_t, std::string>> numbered;
    for (const auto& v : volumes)
      if (auto n = first_integer_in_label(v)) numbered.push_back(*n);
    if (format_ != OutputFormat::Cbz || numbered.empty()) return applied;
    if (covers_.empty()) {
      std::set<std::int64_t> wanted;
      for (const auto& [n, _] : numbered) wanted.insert(n);
      lookup_covers(wanted, std::int64_t(planned));
    }
    const std::uint64_t total = numbered.size();
    progress("cover", 0, total, "Fetching covers\u2026");
    if (covers_.empty() || !svc_.cover_image) {
      progress("cover", total, total, "Adding covers\u2026");
      return applied;
    }
    for (std::size_t k = 0; k < numbered.size(); ++k) {
      const auto& [number, file] = numbered[k];
      progress("cover", k, total, "Adding covers\u2026");
      auto it = covers_.find(number);
      if (it == covers_.end()) {
        fmt::print(stderr, "[covers] volume {}: no MangaDex cover resolved for this volume\n", number);
        continue;
      }
      Status baked = [&]() -> Status {
        const std::string image = TRY(svc_.cover_image(it->second.url));
        try {
          return bake_cbz_cover(svc_.temps, file, cover_entry_name(it->second.file_name, it->second.locale), image);
        } catch (const std::exception& e) {
          return fail(e.what());
        }
      }();
      if (baked)
        applied.emplace_back(std::uint64_t(number), it->second.url);
      else
        fmt::print(stderr, "[covers] volume {}: cover insert failed: {}\n", number, baked.error());
    }
    progress("cover", total, total, "Adding covers\u2026");
    return applied;
  }

  const DownloadRequest& req_;
  const DownloadServices& svc_;
  OutputFormat format_;
  SuwayomiClient client_;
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
  std::chrono::steady_clock::time_point window_start_{}, last_data_{};
  std::optional<std::chrono::steady_clock::time_point> cancel_seen_;
  std::uint64_t window_bytes_ = 0;
  std::uint64_t rate_ = 0;
  bool cancelled_ = false;
  std::map<std::int64_t, MangaDexCover> covers_;
  std::string block_;
  std::optional<Placing> placing_;  // last: a run that ends early waits here for its pages to be placed
};

}  // namespace

Result<SeriesDownloadResult> download_series(const DownloadRequest& request, const DownloadServices& services) {
  if (services.cancel) services.cancel->clear();
  const OutputFormat format = TRY(parse_output_format(request.format));
  Download run(request, services, format);
  return run.run();
}

}  // namespace pln
