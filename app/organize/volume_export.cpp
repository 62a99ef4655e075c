#include "organize/volume_export.hpp"

#include <cmath>

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <set>

#include "core/sha256.hpp"
#include "library/chapters.hpp"
#include "library/names.hpp"
#include "library/placement.hpp"
#include "organize/page_collection.hpp"
#include "organize/volume_writers.hpp"
#include "platform/durable_file.hpp"
#include "platform/file_lock.hpp"
#include "platform/held_entry_ops.hpp"
#include "platform/os_error.hpp"
#include "platform/read_file.hpp"
#include "platform/temp_file.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCbrRefused =
    "CBR output requires a RAR writer such as WinRAR/rar.exe; Pagelin will not create a fake .cbr file.";

std::string already_exists(const fs::path& target) {
  return fmt::format(
      "Output already exists: {}. Undo the previous Pagelin operation or choose another format before organizing "
      "again.",
      path_text(target));
}

struct Volume {
  std::uint64_t number = 0;
  std::vector<ChapterSource> chapters;
  std::string range;
};

// What a finished volume is known by in a run's record: its file and the chapters it was made of.
std::string volume_key(const fs::path& target, const Volume& v) {
  std::string text = target.native();
  for (const auto& c : v.chapters) text += fmt::format("\n{}|{}", c.path.native(), c.prefix.value_or(""));
  return sha256_hex(text);
}

// The record of a run in its output folder, written before the first volume and after each one lands,
// removed when the run ends either way. A run cut short (killed) leaves it behind with its writer's lock
// gone: the next run into the folder takes over the volumes that run finished from the same chapters,
// instead of refusing them as another operation's output, and its answer then lists them too.
class RunRecord {
 public:
  // In `folder`, an entry of the series folder held open (or that folder itself), reached through it.
  static Result<RunRecord> open(const TempLedger& temps, const HeldFolder& series, const fs::path& folder) {
    RunRecord r(temps, TRY(series.entry(folder / ".pagelin-organize-run.json")),
                TRY(series.entry(folder / ".pagelin-organize-run.lock")));
    r.lock_ = FileLock::take_at(r.lock_path_.folder_descriptor(), r.lock_path_.path());
    if (!r.lock_)
      return fail(
          fmt::format("Another Pagelin run is writing volumes into {} — wait for it to finish.", path_text(folder)));
    // An earlier version wrote the record's next text through this fixed name; under the lock it is ours.
    (void)remove_held_file(TRY(series.entry(folder / ".pagelin-organize-run.json.new")));
    if (auto fd = open_held_regular_file(r.file_))
      if (auto text = read_regular_file(open_file_path(fd->get()), 1u << 20)) {
        auto json = Json::parse(*text, nullptr, false);
        if (json.is_array())
          for (const auto& k : json)
            if (k.is_string()) r.keys_.insert(k.get<std::string>());
      }
    r.previous_ = r.keys_;
    TRY(r.write());
    return r;
  }
  RunRecord(RunRecord&& o) noexcept
      : temps_(o.temps_),
        file_(std::move(o.file_)),
        lock_path_(std::move(o.lock_path_)),
        lock_(std::exchange(o.lock_, std::nullopt)),
        keys_(std::move(o.keys_)),
        previous_(std::move(o.previous_)) {}
  RunRecord& operator=(RunRecord&&) = delete;
  ~RunRecord() {
    if (!lock_) return;
    (void)remove_held_file(file_);
    (void)remove_held_file(lock_path_);
  }

  // Syncs the folder the record lies in, the run's output folder.
  Status sync_folder() const {
    if (auto ec = sync_held_folder(file_)) return fail(os_error_text(ec));
    return {};
  }

  // Finished by an earlier run of the same chapters that was cut short.
  bool finished_before(const std::string& key) const { return previous_.contains(key); }
  Status done(const std::string& key) {
    keys_.insert(key);
    return write();
  }

 private:
  RunRecord(const TempLedger& temps, HeldEntry file, HeldEntry lock)
      : temps_(temps), file_(std::move(file)), lock_path_(std::move(lock)) {}
  // Through the ledger like every rewrite: a write a kill cut short is swept at the next start. Not
  // synced: it serves a rerun after a kill, which finds the page cache as the run left it; after a power
  // cut a record that lost its last keys only makes the rerun refuse a volume that is there, whole.
  Status write() const { return write_bytes_beside(temps_, file_, Json(keys_).dump(), WriteMode::Cache); }

  const TempLedger& temps_;
  HeldEntry file_, lock_path_;
  std::optional<FileLock> lock_;
  std::set<std::string> keys_, previous_;
};

struct Run {
  const TempLedger& temps;
  fs::path series;
  const HeldFolder& folder;  // the series folder, held open: every output is written through it
  OutputFormat format;
  const std::optional<std::string>& name_template;
  bool in_series_folder = false;
  bool unique_names = false;
  const ProgressSink& progress;
};

std::string range_label(std::string_view first, std::string_view last) {
  return fmt::format("Ch. {}\u2013{}", first, last);
}

fs::path file_in(const fs::path& folder, std::string_view name, OutputFormat format) {
  return folder / fmt::format("{}.{}", name, extension_word(format));
}

// Removes what this run put in place, so a failed run leaves nothing that blocks the next one.
struct WrittenFiles {
  const HeldFolder& folder;
  std::vector<fs::path> files;
  bool keep = false;
  ~WrittenFiles() {
    if (keep) return;
    for (const auto& f : files)
      if (auto entry = folder.entry(f)) (void)remove_held_file(*entry);
  }
};

// What holds the name of an output, if anything (never through a link).
std::optional<FileFacts> output_facts(const Run& run, const fs::path& p) {
  auto entry = run.folder.entry(p);
  return entry ? entry->facts() : std::nullopt;
}

Status write_volume(const Run& run, const fs::path& folder, const std::string& title_base, const std::string& slug,
                    const Volume& v, std::size_t i, std::uint64_t total, RunRecord& record, WrittenFiles& written,
                    std::vector<OrganizedVolume>& out) {
  const std::string vt = volume_text(v.number);
  const std::uint64_t base = 100 * std::uint64_t(i);
  auto report = [&, label = "VOL." + vt](std::uint64_t done) { run.progress(done, total, label); };
  if (v.chapters.empty()) {
    report(base + 100);
    return {};
  }
  if (run.format == OutputFormat::Cbr) return fail(std::string(kCbrRefused));

  std::string name = render_volume_name(run.name_template, title_base, slug, vt);
  if (const fs::path earlier = file_in(folder, name, run.format);
      record.finished_before(volume_key(earlier, v)) && output_facts(run, earlier) &&
      output_facts(run, earlier)->type == FileType::Regular) {
    // Finished by a run that was cut short: this run takes it over as its own.
    TRY(record.done(volume_key(earlier, v)));
    written.files.push_back(earlier);
    out.push_back({vt, v.range, v.chapters.size(), path_text(earlier)});
    report(base + 100);
    return {};
  }
  if (run.unique_names)
    name = free_name(
        name, [&](const std::string& n) { return output_facts(run, file_in(folder, n, run.format)).has_value(); });
  const fs::path target = file_in(folder, name, run.format);
  if (output_facts(run, target)) return fail(already_exists(target));
  const HeldEntry held = TRY(run.folder.entry(target));
  report(base + 2);

  StepSink step = [&](unsigned s) { report(base + std::min(s, 99u)); };
  // Read through the folder held open too.
  std::vector<ChapterSource> chapters = v.chapters;
  for (auto& c : chapters) c.path = run.folder.through(c.path);
  auto pages = TRY(collect_volume_pages(chapters, step));
  if (pages.empty()) return fail(fmt::format("No readable pages found for volume {}", vt));

  const std::string title = title_base + " VOL." + vt;
  auto fill = [&](const TempFile& part) {
    return run.format == OutputFormat::Cbz    ? write_cbz_volume(part, pages, step)
           : run.format == OutputFormat::Epub ? write_epub_volume(part, title, pages, step)
                                              : write_pdf_volume(part, title, pages, step);
  };
  Status wrote = [&]() -> Status {
    TempFile part = TRY(TempFile::beside(run.temps, held));
    TRY(fill(part));
    TRY(part.finish(WriteMode::Durable));
    // Recorded before it is put in place: a kill right after the rename leaves a volume the record knows.
    TRY(record.done(volume_key(target, v)));
    // Its name reaches the disk with the others' when the run syncs the folder once, at its end.
    return part.place(WriteMode::Cache, Placement::NoReplace);
  }();
  pages.clear();
  if (!wrote) return fail(held.facts() ? already_exists(target) : wrote.error());
  written.files.push_back(target);
  out.push_back({vt, v.range, v.chapters.size(), path_text(target)});
  report(base + 100);
  return {};
}

struct Prepared {
  std::vector<ChapterSource> chapters;
  std::string title;
  std::string slug;
  fs::path folder;
};

Status check_series(const fs::path& series) {
  const std::string& raw = series.native();
  std::error_code ec;
  if (raw.empty() || raw.find('\0') != std::string::npos || !fs::is_directory(series, ec))
    return fail(fmt::format("Not a folder: {}", path_text(series)));
  return {};
}

// The series folder a run writes through: the caller's, else the folder the path resolves to now.
Result<const HeldFolder*> series_folder(const fs::path& series, const HeldFolder* held,
                                        std::optional<HeldFolder>& own) {
  TRY(check_series(series));
  if (held) return held;
  own.emplace(TRY(HeldFolder::open_resolved(series)));
  return &*own;
}

Result<Prepared> prepare(const Run& run) {
  TRY(check_series(run.series));
  Prepared p;
  p.chapters = analyze_series(run.series, false);
  if (p.chapters.empty()) return fail("No chapters found in this folder");
  fs::path named = run.series.has_filename() ? run.series : run.series.parent_path();
  p.title = utf8_file_name(named).value_or("");
  if (p.title.empty()) p.title = "series";
  p.slug = slugify(p.title);
  p.folder = volume_folder(run.series, extension_word(run.format),
                           run.in_series_folder ? VolumeHome::SeriesFolder : VolumeHome::FormatFolder);
  if (p.folder != run.series) {  // "volumes <ext>", made when missing
    const HeldEntry folder = TRY(run.folder.entry(p.folder, true));
    if (!folder.facts()) TRY(make_held_folder(folder));
  }
  return p;
}

Result<std::vector<OrganizedVolume>> write_all(const Run& run, const Prepared& p, const std::vector<Volume>& volumes) {
  const std::uint64_t total = 100 * std::uint64_t(volumes.size());
  // Recorded before the first volume is written; the record goes after the files of a failed run.
  RunRecord record = TRY(RunRecord::open(run.temps, run.folder, p.folder));
  WrittenFiles written{run.folder};
  std::vector<OrganizedVolume> out;
  for (std::size_t i = 0; i < volumes.size(); ++i)
    TRY(write_volume(run, p.folder, p.title, p.slug, volumes[i], i, total, record, written, out));
  TRY(record.sync_folder());
  written.keep = true;
  return out;
}

}  // namespace

bool volume_name_taken(const fs::path& folder, std::string_view name, OutputFormat format) {
  std::error_code ec;
  return fs::exists(file_in(folder, name, format), ec);
}

Result<std::vector<OrganizedVolume>> export_volumes_by_count(const TempLedger& temps, const fs::path& series,
                                                             std::uint64_t per_volume, OutputFormat format,
                                                             const std::optional<std::string>& name_template,
                                                             const ProgressSink& progress, const HeldFolder* held) {
  std::optional<HeldFolder> own;
  const HeldFolder* folder = TRY(series_folder(series, held, own));
  const Run run{temps, series, *folder, format, name_template, false, false, progress};
  const Prepared p = TRY(prepare(run));
  const std::size_t n = std::size_t(std::max<std::uint64_t>(per_volume, 1));
  std::vector<Volume> volumes;
  for (std::size_t start = 0; start < p.chapters.size(); start += n) {
    Volume v;
    v.number = volumes.size() + 1;
    const std::size_t end = std::min(p.chapters.size(), start + n);
    v.chapters.assign(p.chapters.begin() + long(start), p.chapters.begin() + long(end));
    const auto& first = v.chapters.front().number;
    const auto& last = v.chapters.back().number;
    v.range = first && last ? range_label(number_text(*first), number_text(*last))
                            : range_label(std::to_string(start + 1), std::to_string(end));
    volumes.push_back(std::move(v));
  }
  return write_all(run, p, volumes);
}

Result<std::vector<OrganizedVolume>> export_volumes(const TempLedger& temps, const fs::path& series,
                                                    const std::vector<PlanVolume>& plan, OutputFormat format,
                                                    const std::optional<std::string>& name_template,
                                                    bool in_series_folder, bool unique_names,
                                                    const ProgressSink& progress, const HeldFolder* held) {
  std::optional<HeldFolder> own;
  const HeldFolder* folder = TRY(series_folder(series, held, own));
  const Run run{temps, series, *folder, format, name_template, in_series_folder, unique_names, progress};
  const Prepared p = TRY(prepare(run));
  std::vector<Volume> volumes;
  for (const auto& entry : plan) {
    Volume v;
    v.number = entry.n;
    for (double x : entry.chapters) {
      auto hit = std::find_if(p.chapters.begin(), p.chapters.end(),
                              [x](const ChapterSource& c) { return c.number && std::fabs(*c.number - x) < 0.000001; });
      if (hit != p.chapters.end()) v.chapters.push_back(*hit);
    }
    if (!entry.chapters.empty())
      v.range = range_label(number_text(entry.chapters.front()), number_text(entry.chapters.back()));
    volumes.push_back(std::move(v));
  }
  return write_all(run, p, volumes);
}

}  // namespace pln
