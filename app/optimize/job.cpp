#include "optimize/job.hpp"

#include <fmt/format.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_set>

#include "archive/archive.hpp"
#include "archive/entry_reader.hpp"
#include "archive/image_name.hpp"
#include "archive/zip_archive.hpp"
#include "archive/zip_writer.hpp"
#include "core/ascii.hpp"
#include "library/folder_ledger.hpp"
#include "library/library_guard.hpp"
#include "library/names.hpp"
#include "optimize/page_encode.hpp"
#include "optimize/sources.hpp"
#include "platform/file_facts.hpp"
#include "platform/heap_hold.hpp"
#include "platform/held_entry_ops.hpp"
#include "platform/os_error.hpp"
#include "platform/read_file.hpp"
#include "platform/sync_file.hpp"
#include "platform/system.hpp"
#include "platform/temp_file.hpp"

namespace pln {

namespace fs = std::filesystem;

void to_json(Json& j, const VolumeSaving& v) {
  j = Json{{"name", v.name}, {"input_bytes", v.input_bytes}, {"output_bytes", v.output_bytes}, {"skipped", v.skipped}};
}

void to_json(Json& j, const OptimizeResult& r) {
  j = Json{{"output_dir", r.output_dir},   {"files", r.files},
           {"images", r.images},           {"skipped", r.skipped},
           {"failed", r.failed},           {"cancelled", r.cancelled},
           {"input_bytes", r.input_bytes}, {"output_bytes", r.output_bytes},
           {"volumes", r.volumes}};
}

unsigned optimize_pool_size(std::uint64_t requested, unsigned processors) {
  const unsigned d = processors >= 2 ? processors - 1 : 1;
  return requested >= 1 && requested < d ? unsigned(requested) : d;
}

namespace {

// The start of an archived page read to tell whether it is an image worth decoding at all.
constexpr std::uint64_t kSniffBytes = 64u << 10;

// Pages held between reading and writing: a batch ends at this many bytes (or 4 pages a thread).
constexpr std::uint64_t kBatchBytes = kMaxEntryBytes;

// Whether data starting with `head` can decode: a known signature of a format this program decodes, and
// no size in its header beyond the pixel budget. Anything else is copied as it lies, never inflated.
bool may_decode(std::string_view head) {
  auto format = sniff_image_format(head);
  if (!format || *format == ImageFormat::Avif) return false;
  auto size = image_size(head, *format);
  return !size || std::uint64_t(size->width) * size->height * 4 <= kPixelBudget;
}

// Two sources whose output names would meet (001.jpg and 001.png) are told apart before any work, in
// path order: the first keeps its stem, a later one carries its extension in the stem (001_png), so
// each run maps every source the same way.
class StemPlanner {
 public:
  explicit StemPlanner(const std::vector<std::string>& stems) : all_(stems.begin(), stems.end()) {}

  std::string take(const std::string& stem, std::string_view extension) {
    if (given_.insert(stem).second) return stem;
    const std::string base = fmt::format("{}_{}", stem, extension.empty() ? "page" : extension);
    std::string candidate = base;
    for (int n = 2; all_.contains(candidate) || given_.contains(candidate); ++n)
      candidate = fmt::format("{}_{}", base, n);
    given_.insert(candidate);
    return candidate;
  }

 private:
  std::unordered_set<std::string> all_;
  std::unordered_set<std::string> given_;
};

std::string join_extension(std::string stem, std::string_view extension) {
  if (!extension.empty()) stem += fmt::format(".{}", extension);
  return stem;
}

// An entry name split at the last dot of its last component ("pages/001.JPG" → "pages/001", "jpg").
std::pair<std::string, std::string> split_entry_name(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  const auto slash = name.rfind('/');
  const auto start = slash == std::string::npos ? 0 : slash + 1;
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot <= start) return {name, ""};
  return {name.substr(0, dot), ascii_lower(std::string_view(name).substr(dot + 1))};
}

struct ImagePlan {
  fs::path source;
  fs::path out_stem;      // output folder / relative folder / stem, without extension
  std::string extension;  // the source's own, lower case
};

struct EntryPlan {
  bool page = false;
  std::string name;  // the stem for a page, the unchanged name otherwise
};

struct ArchivePlan {
  fs::path source;
  fs::path destination;
  std::uint64_t count = 1;         // non-folder entries, at least 1
  std::vector<EntryPlan> entries;  // one per non-folder entry, in archive order
};

// The facts of an output, an entry of the folder held open (never a link's target).
std::optional<FileFacts> output_facts(const HeldFolder& folder, const fs::path& p) {
  auto entry = folder.entry(p);
  return entry ? entry->facts() : std::nullopt;
}

bool holds_output(const HeldFolder& folder, const fs::path& p) {
  auto facts = output_facts(folder, p);
  // An empty file is what a write cut short leaves: not a finished output.
  return facts && facts->type == FileType::Regular && facts->size > 0;
}

bool is_regular(const HeldFolder& folder, const fs::path& p) {
  auto facts = output_facts(folder, p);
  return facts && facts->type == FileType::Regular;
}

// The output's entry, its folders made where missing.
Result<HeldEntry> make_parent(const HeldFolder& folder, const fs::path& file) { return folder.entry(file, true); }

// The folder the outputs go into, held open from its check on.
Result<HeldFolder> hold_output_parent(const fs::path& parent, const OptimizeContext& context) {
  if (!context.roots) return HeldFolder::open_resolved(parent);
  auto held = hold_guarded_folder(parent.native(), *context.roots);
  if (!held) return fail("Refusing to write outside your library: " + path_text(parent));
  return std::move(*held);
}

// The header pass of one archive: its entry count and the names its pages will take. An archive that
// does not open counts 1 and fails later, when its turn comes.
ArchivePlan plan_archive(const fs::path& source, const fs::path& destination) {
  ArchivePlan plan{source, destination, 1, {}};
  auto reader = open_zip_entry_reader(source);
  if (!reader) return plan;
  std::vector<std::pair<std::string, std::string>> split;
  std::vector<bool> pages;
  std::vector<std::string> names;
  EntryHeader h;
  while (reader->next(h) == WalkStep::Entry) {
    if (h.folder) continue;
    pages.push_back(is_image_name(h.name));
    names.push_back(h.name);
    split.push_back(split_entry_name(h.name));
  }
  std::vector<std::string> stems;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (pages[i]) stems.push_back(split[i].first);
  StemPlanner planner(stems);
  for (std::size_t i = 0; i < names.size(); ++i)
    plan.entries.push_back(pages[i] ? EntryPlan{true, planner.take(split[i].first, split[i].second)}
                                    : EntryPlan{false, names[i]});
  plan.count = std::max<std::uint64_t>(plan.entries.size(), 1);
  return plan;
}

class Job {
 public:
  Job(const OptimizeRequest& request, const OptimizeContext& context, const HeldFolder& folder, PageSettings settings,
      fs::path root, fs::path out_dir, unsigned threads, std::uint64_t total)
      : req_(request),
        ctx_(context),
        folder_(folder),
        settings_(std::move(settings)),
        root_(std::move(root)),
        out_dir_(std::move(out_dir)),
        threads_(threads),
        total_(total) {}

  Status run(tbb::task_arena& arena, const std::vector<ImagePlan>& images, const std::vector<ArchivePlan>& archives) {
    arena.execute([&] {
      tbb::parallel_for(std::size_t(0), images.size(), [&](std::size_t i) {
        if (stop_.load() || cancelled()) return;
        if (auto s = image(images[i]); !s) record_failure(std::move(s).error());
      });
      if (stop_.load() || cancelled()) return;
      for (const auto& a : archives) {
        if (cancelled()) break;
        if (auto s = archive(a); !s) {
          record_failure(std::move(s).error());
          break;
        }
      }
    });
    if (error_) return fail(*error_);
    return {};
  }

  OptimizeResult result() {
    OptimizeResult r;
    r.output_dir = path_text(out_dir_);
    r.files = files_, r.images = images_, r.skipped = skipped_, r.failed = failed_;
    r.cancelled = cancelled();
    r.input_bytes = input_bytes_, r.output_bytes = output_bytes_;
    r.volumes = std::move(volumes_);
    std::stable_sort(r.volumes.begin(), r.volumes.end(),
                     [](const VolumeSaving& a, const VolumeSaving& b) { return a.name < b.name; });
    return r;
  }

 private:
  bool cancelled() const { return ctx_.cancel.requested(); }

  // A source, below the folder held open, opened through it.
  Result<UniqueFd> open_source(const fs::path& p) const { return open_held_regular_file(TRY(folder_.entry(p))); }

  void step(std::uint64_t n, std::string_view label) { ctx_.progress(done_ += n, total_, label); }

  void record_failure(std::string sentence) {
    std::scoped_lock lock(error_mutex_);
    if (!error_) error_ = std::move(sentence);
    stop_.store(true);
  }

  Status image(const ImagePlan& p) {
    const std::string label = utf8_file_name(p.source).value_or("page");
    auto output = [&](std::string_view ext) {
      return p.out_stem.parent_path() / join_extension(p.out_stem.filename().native(), ext);
    };
    if (holds_output(folder_, output(settings_.format)) || holds_output(folder_, output(p.extension))) {
      ++skipped_;
      step(1, label);
      return {};
    }
    const UniqueFd in = TRY(open_source(p.source));
    const auto size = descriptor_size(in.get());
    if (!size) return fail(os_error_text(errno));
    // A file above the page road's cap is no page the reader shows: it goes over unchanged, streamed.
    if (*size > kMaxEntryBytes) {
      const HeldEntry out = TRY(make_parent(folder_, output(p.extension)));
      TRY(copy_file_beside(ctx_.temps, in.get(), out, WriteMode::Durable));
      ++failed_, ++files_, ++images_;
      input_bytes_ += *size;
      output_bytes_ += *size;
      step(1, label);
      return {};
    }
    std::string bytes;
    if (!read_exact_at(in.get(), 0, std::size_t(*size), bytes))
      return fail(fmt::format("{} could not be read in full", path_text(p.source)));
    OptimizedPage page = optimize_page(bytes, p.extension, settings_);
    if (page.failed) ++failed_;
    const HeldEntry out = TRY(make_parent(folder_, output(page.extension)));
    input_bytes_ += bytes.size();
    output_bytes_ += page.bytes.size();
    // Under a temporary name first: a page cut short must not pass the next run's skip test.
    TRY(write_bytes_beside(ctx_.temps, out, page.bytes, WriteMode::Durable));
    ++files_;
    ++images_;
    step(1, label);
    return {};
  }

  struct Held {
    const EntryPlan* plan;
    std::uint64_t position = 0;  // in the source's central directory
    std::string bytes;           // what is written stored: a page to decode, then its new form, or another entry
    std::string source_extension;
    std::string name;   // final entry name
    std::string entry;  // the source's own name, for sentences
    bool raw = false;   // a page that does not decode: copied as it lies, never inflated
  };

  Status archive(const ArchivePlan& a) {
    const std::string name = utf8_file_name(a.source).value_or("archive");
    if (is_regular(folder_, a.destination)) {
      ++skipped_;
      step(a.count, name);
      const auto in = output_facts(folder_, a.source);
      const auto out = output_facts(folder_, a.destination);
      if (in && out) add_volume({name, in->size, out->size, true});
      return {};
    }
    const HeldEntry destination = TRY(make_parent(folder_, a.destination));
    // Read through the folder held open too, by the path of the file opened there.
    const UniqueFd source = TRY(open_source(a.source));
    const auto source_size = descriptor_size(source.get());
    if (!source_size) return fail(os_error_text(errno));
    const fs::path source_path = open_file_path(source.get());
    auto reader = open_zip_entry_reader(source_path);
    auto zip = ZipArchive::open(source_path);
    if (!reader || !zip)
      return fail(fmt::format("Could not open {}: it is not a readable ZIP archive", path_text(a.source)));
    TempFile part = TRY(TempFile::beside(ctx_.temps, destination));
    auto writer = TRY(ZipWriter::into(part));
    const std::size_t batch_size = std::size_t(4) * threads_;
    std::size_t next_plan = 0;
    std::uint64_t position = 0;
    std::vector<WrittenEntry> written;
    auto abandon = [&]() -> Status {
      (void)writer.finish();
      part.discard();
      return {};
    };
    auto damaged = [&](const std::string& entry) {
      return fail(fmt::format("Could not read {} in {}: its data is damaged", entry, path_text(a.source)));
    };

    for (bool more = true; more;) {
      if (cancelled()) return abandon();
      // Pages in flight are bounded by their bytes: only pages that may decode are read whole.
      std::vector<Held> batch;
      std::uint64_t held = 0;
      while (batch.size() < batch_size && held < kBatchBytes) {
        EntryHeader h;
        const WalkStep s = reader->next(h);
        const std::uint64_t at = position++;
        if (s == WalkStep::End) {
          more = false;
          break;
        }
        if (s == WalkStep::Error)
          return fail(fmt::format("Could not read {}: the archive is damaged", path_text(a.source)));
        if (h.folder) continue;
        if (next_plan >= a.entries.size())
          return fail(fmt::format("Could not read {}: the archive changed while it was read", path_text(a.source)));
        const EntryPlan& plan = a.entries[next_plan++];
        if (!h.readable)
          return fail(fmt::format("Could not read {} in {}: the entry is encrypted, a link or too large", h.name,
                                  path_text(a.source)));
        Held e{&plan, at, {}, split_entry_name(h.name).second, {}, h.name};
        if (plan.page) {
          auto head = zip->read_prefix(at, kSniffBytes);
          if (!head) return damaged(h.name);
          e.raw = !may_decode(*head);
        }
        if (!e.raw) {
          auto bytes = zip->read(at);
          if (!bytes) return damaged(h.name);
          e.bytes = std::move(*bytes);
          held += e.bytes.size();
        }
        batch.push_back(std::move(e));
      }
      // Converted in parallel on the pool; written below in archive order.
      tbb::parallel_for(std::size_t(0), batch.size(), [&](std::size_t i) {
        Held& e = batch[i];
        if (e.plan->page) {
          OptimizedPage page;
          if (e.raw)
            page = {{}, e.source_extension.empty() ? settings_.format : e.source_extension, false, true};
          else
            page = optimize_page(e.bytes, e.source_extension, settings_);
          if (page.failed) ++failed_;
          ++images_;
          e.raw = page.failed;
          e.bytes = page.failed ? std::string() : std::move(page.bytes);
          e.name = join_extension(e.plan->name, page.extension);
        } else {
          e.name = e.plan->name;
        }
        step(1, name);
      });
      for (auto& e : batch) {
        if (cancelled()) return abandon();
        if (!e.raw) {
          TRY(writer.add(e.name, e.bytes, ZipMethod::Stored));
          written.push_back({e.name});
          continue;
        }
        // A page that does not decode: copied raw, compressed as it lies, never larger than in the source.
        auto raw = zip->raw(e.position);
        if (!raw) return damaged(e.entry);
        raw->name = e.name;
        TRY(writer.add_raw(*raw));
        written.push_back({e.name, stored_crc_of(*raw)});
      }
    }
    TRY(writer.finish());
    TRY(part.finish(WriteMode::Durable));
    TRY(check_written_zip(part.file().descriptor(), part.path(), written));
    TRY(part.place(WriteMode::Durable, Placement::NoReplace));
    const auto placed = destination.facts();
    if (!placed) return fail(os_error_text(ENOENT));
    const std::uint64_t out_size = placed->size;
    input_bytes_ += *source_size;
    output_bytes_ += out_size;
    ++files_;
    add_volume({name, *source_size, out_size, false});
    return {};
  }

  void add_volume(VolumeSaving v) {
    std::scoped_lock lock(volumes_mutex_);
    volumes_.push_back(std::move(v));
  }

  const OptimizeRequest& req_;
  const OptimizeContext& ctx_;
  const HeldFolder& folder_;  // the outputs' parent, held open since its check
  const PageSettings settings_;
  const fs::path root_;
  const fs::path out_dir_;
  const unsigned threads_;
  const std::uint64_t total_;
  std::atomic<std::uint64_t> files_{0}, images_{0}, skipped_{0}, failed_{0}, input_bytes_{0}, output_bytes_{0},
      done_{0};
  std::mutex volumes_mutex_;
  std::vector<VolumeSaving> volumes_;
  std::mutex error_mutex_;
  std::optional<std::string> error_;
  std::atomic<bool> stop_{false};
};

}  // namespace

Result<OptimizeResult> run_optimize(const OptimizeRequest& request, const OptimizeContext& context) {
  if (!names_folder(request.path)) return fail(not_a_folder(request.path));
  const std::string format = ascii_lower(request.format);
  if (format != "webp" && format != "avif") return fail("Choose WebP or AVIF output");
  const PageSettings settings{format, request.max_width, request.max_height,
                              std::uint8_t(std::clamp<std::uint64_t>(request.quality, 1, 100)), request.grayscale};
  const fs::path root(request.path);
  const HeldFolder folder = TRY(hold_output_parent(output_parent(root), context));

  PathList images = TRY(collect_image_files(root));
  PathList archives = TRY(collect_archives(root));
  sort_by_components(images);
  sort_by_components(archives);
  if (images.empty() && archives.empty()) {
    const auto formats = collect_other_volume_formats(root);
    if (!formats.empty())
      return fail(
          fmt::format("Nothing to optimize: this series is in {} format, which the image optimizer can't "
                      "re-encode (only loose images and CBZ/ZIP).",
                      fmt::join(formats, "/")));
    return fail("No image files or CBZ/ZIP archives found.");
  }
  const fs::path out_dir = output_parent(root) / output_folder_name(!archives.empty(), format, request.grayscale);

  // Output names of loose pages, fixed over every source before the selection narrows them.
  std::vector<std::string> stems;
  for (const auto& image : images) stems.push_back(with_extension(relative_below(root, image), "").native());
  StemPlanner planner(stems);
  std::vector<ImagePlan> image_plans;
  const std::set<std::string> only(request.only.begin(), request.only.end());
  for (std::size_t i = 0; i < images.size(); ++i) {
    const std::string ext = lowercase_extension(images[i]);
    fs::path out_stem = out_dir / planner.take(stems[i], ext);
    if (!only.empty() && !only.contains(unit_key(root, images[i], false))) continue;
    image_plans.push_back({images[i], std::move(out_stem), ext});
  }
  std::erase_if(archives, [&](const fs::path& a) { return !only.empty() && !only.contains(unit_key(root, a, true)); });
  if (image_plans.empty() && archives.empty())
    return fail("None of the selected volumes/chapters were found in this folder.");

  std::vector<ArchivePlan> archive_plans;
  std::uint64_t total = image_plans.size();
  for (const auto& a : archives) {
    archive_plans.push_back(plan_archive(a, out_dir / with_extension(relative_below(root, a), "cbz")));
    total += archive_plans.back().count;
  }

  const unsigned processors = context.processors ? context.processors : cpu_count();
  const unsigned threads = optimize_pool_size(request.threads, processors);
  if (context.ledger) TRY(context.ledger->add(out_dir));

  Job job(request, context, folder, settings, root, out_dir, threads, total);
  const HeapHold hold;
  try {
    tbb::task_arena arena{int(threads)};
    arena.initialize();
    TRY(job.run(arena, image_plans, archive_plans));
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return job.result();
}

}  // namespace pln
