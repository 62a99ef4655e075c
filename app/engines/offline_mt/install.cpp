/*
 * Installs, reports and removes the translation models in the store folder. An install plans the
 * files of each missing pair first, then takes the pairs one by one under a lock: each file is
 * streamed into a staging folder and checked, and the full folder is swapped into place. A pair is
 * thus replaced as a whole, and pairs finished before a failure stay installed. Status and
 * language queries compare the same route and catalogue with what is on disk. The sweep clears up
 * after interrupted installs and relies on the same locks.
 */
#include "engines/offline_mt/install.hpp"

#include <zstd.h>

#include <algorithm>
#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/freeing_ptr.hpp"
#include "core/sha256.hpp"
#include "engines/offline_mt/offline_worker.hpp"
#include "library/walks.hpp"
#include "net/service_origin.hpp"
#include "platform/durable_file.hpp"
#include "platform/file_facts.hpp"
#include "platform/file_lock.hpp"
#include "platform/folder_swap.hpp"
#include "platform/temp_file.hpp"

namespace pln {

void to_json(Json& j, const OfflineMtStatus& s) {
  j = Json{{"status", s.status}, {"bytes", s.bytes}, {"stored", s.stored}};
}
void to_json(Json& j, const LanguageStatus& s) { j = Json{{"id", s.id}, {"status", s.status}}; }
Json install_payload(const JobProgress& p) { return Json{{"phase", p.phase}, {"done", p.done}, {"total", p.total}}; }

namespace {

// A location is a path below the files origin, never a way out of it.
bool is_relative_location(std::string_view location) {
  // Each test is on the raw text, so ".." is refused even inside a name such as "a..b". A
  // backslash or colon is refused too, as it could start a Windows path or a scheme.
  return !location.empty() && location.front() != '/' && location.find("..") == std::string_view::npos &&
         location.find("//") == std::string_view::npos && location.find_first_of("\\:") == std::string_view::npos;
}

// Adds the announced transfer sizes, which are compressed; the installed files take a different
// amount of room.
std::uint64_t plan_bytes(const std::vector<Record>& files) {
  std::uint64_t sum = 0;
  for (const Record& r : files) sum += r.attachment.size;
  return sum;
}

// Uses memory or the file on disk and never the network, so a status query does not wait for a
// download. What it reads from disk is not kept in the session state.
Result<Catalogue> stored_catalogue(OfflineMtState& state, const std::filesystem::path& root) {
  {
    auto guard = TRY(state.lock());
    if (guard->catalogue) return guard->catalogue;
  }
  auto text = TRY(read_file_bytes(root / kRecordsFile, kCatalogueCap));
  return std::make_shared<const std::vector<Record>>(TRY(parse_model_records(text)));
}

const std::string kDamaged = "The download was damaged (checksum mismatch). Try again.";

// One install's counters, its progress sink and its stop.
struct InstallRun {
  // Held by reference, so the caller's sink must outlive the run.
  const ProgressSink& sink;
  const StopFlag* stop;
  // Compressed bytes of the files finished so far; the file in transfer is added only when
  // progress is sent.
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  void send(const char* phase, std::uint64_t at) const { sink({at, total, {}, phase}); }
  bool stopped() const { return stop && stop->requested(); }
};

// One record's file: received, decompressed as it arrives into a temporary beside its name in the
// staging folder, hashed on the way, and renamed into place when its digest matches.
Status download_file(const TempLedger& temps, const ModelService& service, const std::filesystem::path& staging,
                     const Record& record, InstallRun& progress) {
  if (!is_plain_name(record.name))
    return fail(fmt::format("The model list named a file that can't be stored: {}", record.name));
  // Refused before any transfer, since without a digest the result could not be checked.
  if (!record.decompressed_hash) return fail("No checksum for the model.");
  if (!is_relative_location(record.attachment.location))
    return fail(fmt::format("The model list named a file that can't be stored: {}", record.attachment.location));
  auto temp = TRY(TempFile::beside(temps, staging / record.name));
  FreeingPtr<ZSTD_DStream, ZSTD_freeDStream> z(ZSTD_createDStream());
  if (!z) return fail(kDamaged);
  ZSTD_initDStream(z.get());
  Sha256 digest;
  std::string out(ZSTD_DStreamOutSize(), '\0');
  std::uint64_t received = 0, produced = 0, mark = 0;
  // Starts above zero so that a body in which no frame ever ended is not taken for a complete one.
  std::size_t frame_left = 1;  // ZSTD's hint: 0 once a frame has ended
  long status = 0;
  bool answered = false;
  std::optional<std::string> failed;
  HttpSink sink;
  sink.started = [&](const HttpHead& head) {
    answered = true;
    status = head.status;
  };
  sink.write = [&](std::string_view chunk) {
    // Stops at the body of an error answer without setting a message; the status check after the
    // transfer supplies it.
    if (status < 200 || status > 299) return false;
    // A stop ends a large model's download where it is, not after it.
    if (progress.stopped()) {
      failed = std::string(kModelInstallStopped);
      return false;
    }
    received += chunk.size();
    ZSTD_inBuffer in{chunk.data(), chunk.size(), 0};
    // One chunk can expand to many times its size, so it is worked off one output buffer at a
    // time.
    while (in.pos < in.size) {
      ZSTD_outBuffer o{out.data(), out.size(), 0};
      frame_left = ZSTD_decompressStream(z.get(), &o, &in);
      // On a decoder error the second half is not evaluated, and the running total is left alone.
      // The cap bounds what a small download may unpack to.
      if (ZSTD_isError(frame_left) || (produced += o.pos) > service.output_cap) {
        failed = kDamaged;
        return false;
      }
      const std::string_view piece(out.data(), o.pos);
      // The catalogue's hash is of the decompressed file, so the output is hashed and not the
      // chunk received.
      digest.update(piece);
      if (auto wrote = temp.file().write(piece); !wrote) {
        failed = wrote.error();
        return false;
      }
    }
    // Limits how often progress is sent. The mark starts at 0 for every file, so once earlier
    // files exceed the step, the first chunk of the next file is reported at once.
    if (const std::uint64_t n = progress.done + received; n - mark > kProgressStep) {
      mark = n;
      progress.send("download", n);
    }
    return true;
  };
  const std::string url = service.files_origin + "/" + record.attachment.location;
  // The body may exceed the announced size by a small slack, but never the fixed ceiling.
  const std::uint64_t cap = std::min(record.attachment.size + kBodySlack, kBodyCap);
  auto head = http_stream(model_download_client(service, url, cap), sink, service.transport);
  // The checks run from the most exact cause to the most general. When the sink returns false the
  // transfer fails as well, so testing head first would hide the status or the message set by the
  // sink.
  if (answered && (status < 200 || status > 299))
    return fail(fmt::format("The download failed ({}).", status_with_reason(status)));
  if (failed) return fail(*failed);
  if (!head) return fail(transfer_failure(head.error(), answered));
  // Counts at least the announced size, so the sum keeps up with the total: 990 bytes received of
  // 1000 announced adds 1000.
  progress.done += std::max(received, record.attachment.size);
  if (received == 0 || frame_left != 0 || digest.hex() != *record.decompressed_hash) return fail(kDamaged);
  // Set before the rename, so the file has its final mode when it appears under its own name.
  TRY(temp.file().set_mode(std::filesystem::perms(0644)));
  return temp.place(WriteMode::Durable, Placement::Replace);
}

// The finished staging folder becomes the pair folder in one step; the old one is put back when the new
// one cannot take its name.
Status swap_in(const std::filesystem::path& root, const ModelPair& pair, const RenameStep& rename) {
  return swap_in_folder(pair_folder(root, pair), {}, SwapHooks{.move_in = rename});
}

// The caller must hold the pair's install lock, because the staging folder has one fixed name for
// each pair.
Status install_pair(const TempLedger& temps, const std::filesystem::path& root, const ModelService& service,
                    const ModelPair& pair, const std::vector<Record>& files, InstallRun& progress,
                    const RenameStep& rename, OfflineWorker* worker) {
  const auto staging = staging_folder(root, pair);
  sweep_folder_swap(pair_folder(root, pair));  // what a killed install left: the old pair back, no staging
  TRY(make_folder_synced(staging));
  // Wrapped in a function called on the spot, so that each early return lands in `filled` and the
  // staging folder is removed after any failure.
  auto filled = [&]() -> Status {
    std::string version;
    for (const Record& r : files) {
      // Checked between files as well, so a stop does not open another connection.
      if (progress.stopped()) return fail(std::string(kModelInstallStopped));
      TRY(download_file(temps, service, staging, r, progress));
      if (r.file_type == "model") version = r.version;
    }
    progress.send("verify", progress.done);
    // Written after all downloads have passed their checks, with the version of the model record,
    // which the other files share.
    TRY(write_file_synced(staging / kVersionFile, version));
    // The worker lets go of a model it holds of the pair, and reads the new folder when next asked.
    if (worker) unload_offline_models(pair, *worker);
    return swap_in(root, pair, rename);
  }();
  if (!filled) (void)remove_tree(staging);
  return filled;
}

}  // namespace

// The byte count is what remains to be downloaded, while `stored` is the size of the whole store
// folder, including the saved list.
Result<OfflineMtStatus> offline_model_status(OfflineMtState& state, std::string_view source, std::string_view target) {
  const auto root = TRY(offline_mt_root(state));
  const auto route = plan_model_route(source, target);
  const std::uint64_t stored = folder_size(root);
  if (route.empty()) return OfflineMtStatus{"unsupported", 0, stored};
  const auto missing = missing_model_pairs(root, route);
  if (missing.empty()) return OfflineMtStatus{"installed", 0, stored};
  auto catalogue = stored_catalogue(state, root);
  // Without a list the pair is still offered, with 0 bytes standing for a size not yet known.
  if (!catalogue) return OfflineMtStatus{"download", 0, stored};
  std::uint64_t sum = 0;
  for (const auto& pair : missing) {
    auto files = pick_model_files(**catalogue, pair);
    // A single missing pair without files makes the whole route unusable.
    if (!files) return OfflineMtStatus{"unsupported", 0, stored};
    sum += plan_bytes(*files);
  }
  return OfflineMtStatus{"download", sum, stored};
}

// Failure to get a list or a root gives an empty result and no error.
std::vector<LanguageStatus> offline_languages(OfflineMtState& state, const ModelService& service,
                                              std::string_view source) {
  auto catalogue = fetch_model_catalogue(state, service);
  if (!catalogue) return {};
  auto root = offline_mt_root(state);
  if (!root) return {};
  std::vector<std::string> candidates;
  // Targets are gathered from models out of English; English itself is added below, as it is never
  // its own target here.
  for (const Record& r : **catalogue)
    if (r.file_type == "model" && r.source_language == "en" && version_numbers(r.version).front() == 3)
      candidates.push_back(r.target_language);
  candidates.push_back("en");
  // Sorting has to come first, as unique removes only neighbouring duplicates.
  std::ranges::sort(candidates);
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  const std::string from = normalize_model_lang(source);
  std::vector<LanguageStatus> out;
  for (std::string id : candidates) {
    if (id == "pt") id = "pt-BR";
    // Both sides are normalized, so the source language is left out even when it is spelled
    // differently.
    if (normalize_model_lang(id) == from) continue;
    const auto route = plan_model_route(source, id);
    if (std::ranges::any_of(route, [&](const ModelPair& p) { return !pick_model_files(**catalogue, p); })) continue;
    const bool installed = std::ranges::all_of(route, [&](const ModelPair& p) { return is_pair_installed(*root, p); });
    out.push_back({std::move(id), installed ? "installed" : "download"});
  }
  return out;
}

Result<OfflineMtStatus> install_offline_models(OfflineMtState& state, const ModelService& service,
                                               std::string_view source, std::string_view target,
                                               const ProgressSink& sink, const RenameStep& rename,
                                               const StopFlag* stop) {
  const auto root = TRY(offline_mt_root(state));
  const TempLedger temps = TRY(offline_mt_temps(state));
  OfflineWorker* const worker = TRY(state.lock())->worker;
  const Catalogue catalogue = TRY(fetch_model_catalogue(state, service));
  // All pairs are planned before the first download, so a pair without a model fails the call
  // while nothing has been fetched for it.
  std::vector<std::pair<ModelPair, std::vector<Record>>> plan;
  for (auto& pair : missing_model_pairs(root, plan_model_route(source, target))) {
    auto files = pick_model_files(*catalogue, pair);
    if (!files) return fail(fmt::format("There's no built-in model for {} → {}.", pair.source, pair.target));
    plan.emplace_back(std::move(pair), std::move(*files));
  }
  InstallRun progress{sink, stop};
  for (const auto& [pair, files] : plan) progress.total += plan_bytes(files);
  progress.send("download", 0);
  // The lock files sit in the root, so it has to exist before the first lock is taken. With
  // nothing to install, no folder is made here.
  if (!plan.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
  }
  for (const auto& [pair, files] : plan) {
    // One install of a pair at a time, in this process or another: a second one waits, then finds the pair
    // installed. Only the holder touches the pair's staging and aside folders.
    const NamedLock held = TRY(NamedLock::wait(install_lock_file(root, pair)));
    // The plan was made before the lock was held, so the pair is looked up again. Its bytes are
    // counted as done to let the progress reach the total.
    if (is_pair_installed(root, pair)) {
      progress.done += plan_bytes(files);
      continue;
    }
    TRY(install_pair(temps, root, service, pair, files, progress, rename, worker));
  }
  progress.send("done", progress.total);
  // Read afresh from disk, so the answer shows what is really installed now.
  return offline_model_status(state, source, target);
}

void sweep_model_installs(const std::filesystem::path& root) {
  std::vector<std::string> pairs;
  for (const auto& entry : list_entry_facts(root).value_or(std::vector<EntryFacts>{})) {
    const std::string& name = entry.name;
    // The length test drops names that are hardly more than the suffix, such as ".lock" itself.
    // For ".en-de.new" the last dot is at 6, so five characters from position 1 give "en-de".
    if (name.size() > 5 && name.front() == '.' &&
        (name.ends_with(".new") || name.ends_with(".old") || name.ends_with(".lock")))
      pairs.push_back(name.substr(1, name.rfind('.') - 1));
  }
  std::ranges::sort(pairs);
  // One pair may have left a staging, an aside and a lock entry; it is handled once.
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  for (const auto& name : pairs) {
    const auto dash = name.find('-');
    const ModelPair pair{name.substr(0, dash), dash == std::string::npos ? "" : name.substr(dash + 1)};
    // Splits at the first dash and builds the name again; an entry that does not come out the
    // same, or whose codes are not valid, is left untouched.
    if (pair_folder_name(pair) != name || !is_model_code(pair.source) || !is_model_code(pair.target)) continue;
    // An install that holds the lock is at work on these folders; a free lock's holder is gone.
    if (const auto held = NamedLock::try_take(install_lock_file(root, pair)))
      sweep_folder_swap(pair_folder(root, pair));
  }
}

Status remove_offline_models(OfflineMtState& state) {
  const auto root = TRY(offline_mt_root(state));
  // No folder means there is nothing to remove, which is a success.
  if (!file_facts(root, false)) return {};
  // The worker is told to let go of every pair before the files disappear. The catalogue in memory
  // stays, though its copy on disk goes with the folder.
  if (auto* worker = TRY(state.lock())->worker) unload_offline_models(std::nullopt, *worker);
  return remove_tree(root);
}

}  // namespace pln
