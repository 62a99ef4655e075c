/*
 * Installs, updates, removes and starts the Suwayomi server that the program runs itself. New
 * files come through fetch_release: it reads the latest release, picks this platform's asset,
 * streams it to disk, compares it with the published digest, unpacks it beside the old server and
 * swaps it in. install_locked then starts the server and waits until it answers. Install, update
 * and uninstall hold the mutex from busy() from start to end, so install_locked, which the first
 * two share, expects it held and must not take it. A SetupRun carries the progress and the stop
 * flag through these steps.
 */
#include "sources/managed_install.hpp"

#include <thread>

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include "archive/entry_reader.hpp"
#include "archive/unpack.hpp"
#include "core/app.hpp"
#include "core/ascii.hpp"
#include "core/json_parse.hpp"
#include "core/log.hpp"
#include "core/sha256.hpp"
#include "net/http_client.hpp"
#include "net/http_scope.hpp"
#include "net/service_origin.hpp"
#include "platform/background.hpp"
#include "platform/folder_swap.hpp"
#include "platform/new_file.hpp"
#include "platform/temp_file.hpp"
#include "platform/url.hpp"
#include "sources/managed_paths.hpp"
#include "sources/suwayomi_records.hpp"

namespace pln {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

Json setup_payload(const JobProgress& p) {
  Json j = Json::object();
  j["phase"] = p.phase;
  j["done"] = p.done;
  j["total"] = p.total;
  j["label"] = p.label;
  return j;
}

void to_json(Json& j, const ServerUpdateInfo& u) {
  j = Json::object();
  // A version that is not known is written as null, so the key is there in either case.
  j["current"] = u.current ? Json(*u.current) : Json(nullptr);
  j["latest"] = u.latest ? Json(*u.latest) : Json(nullptr);
  j["update_available"] = u.update_available;
}

namespace {

constexpr std::string_view kUserAgent = "Pagelin-Desktop";
constexpr std::string_view kNoBuild = "Could not find a Suwayomi build for this platform in the latest release.";
constexpr std::string_view kNoChecksum = "The Suwayomi release has no checksum, so it wasn't installed.";
constexpr std::string_view kDamaged = "The Suwayomi download was damaged (checksum mismatch). Try again.";
constexpr std::string_view kUntrusted =
    "The Suwayomi release points to a download Pagelin doesn't trust, so it wasn't installed.";

auto log() { return logger("app_lib::suwayomi_manage"); }

std::optional<std::string> test_feed() { return base_override("PAGELIN_SUWAYOMI_RELEASES_API"); }

// Where release files may come from: GitHub's hosts over https, or the test feed's own origin alone.
HttpScope release_scope() {
  if (auto feed = test_feed()) {
    auto parts = url_parts(*feed);
    return {parts ? fmt::format("{}://{}:{}/*", parts->scheme, parts->host, parts->port) : std::string()};
  }
  // GitHub answers a release download with a redirect to one of its content hosts, so these are in
  // the scope beside github.com.
  return {"https://github.com/*", "https://objects.githubusercontent.com/*",
          "https://release-assets.githubusercontent.com/*"};
}

// One install's or update's progress ("suwayomi:setup") and its stop.
struct SetupRun {
  ProgressSink progress;
  const StopFlag* stop;  // none when the host manages no stop
  bool stopped() const { return stop && stop->requested(); }
};

SetupRun setup_run(App& app) {
  return SetupRun{ProgressSink::event(app, "suwayomi:setup", setup_payload), begin_job<ManagedServerInstallStop>(app)};
}

FetchRequest release_request(std::string url) {
  FetchRequest r;
  r.url = std::move(url);
  r.user_agent = kUserAgent;
  r.connect = 15s;
  r.redirects.max_hops = 5;
  // A test feed may be served over plain http; without one, redirects must stay on https.
  r.redirects.https_only = !test_feed();
  return r;
}

Result<Json> latest_release() {
  FetchRequest r = release_request(test_feed().value_or("https://api.github.com") +
                                   "/repos/Suwayomi/Suwayomi-Server/releases/latest");
  r.headers.emplace_back("Accept", "application/vnd.github+json");
  r.max_bytes = 8 << 20;
  auto answer = http_fetch(r);
  if (!answer) return fail(answer.error().detail);
  // An error status arrives as an answer and not as a failure of the fetch, so it is sorted out
  // here before the body is parsed.
  if (answer->head.status < 200 || answer->head.status > 299)
    return fail(fmt::format("Couldn't read the latest Suwayomi release (HTTP {}).", answer->head.status));
  auto parsed = parse_json_with_repeats(answer->body);
  // Malformed text alone is fatal; with any other fault the parsed value is still used.
  if (parsed.fault == JsonFault::Malformed) return fail(parsed.error);
  return std::move(parsed.value);
}

struct Asset {
  std::string url;
  std::string digest;  // 64 lower-case hexadecimal digits
  std::optional<std::uint64_t> size;
};

// The first asset whose name ends in this platform's suffix decides: if its address or digest will
// not do, the whole choice fails and no later asset is tried.
Result<Asset> choose_asset(const Json& listing) {
  const Json* assets = nullptr;
  if (listing.is_object())
    if (auto it = listing.find("assets"); it != listing.end() && it->is_array()) assets = &*it;
  if (!assets) return fail(std::string(kNoBuild));
  for (const auto& a : *assets) {
    const std::string name = json_string(a, "name");
    if (!name.ends_with(kReleaseSuffix)) continue;
    Asset out;
    out.url = json_string(a, "browser_download_url");
    if (out.url.empty()) return fail(std::string(kNoBuild));
    if (!trusted_release_url(out.url)) return fail(std::string(kUntrusted));
    const std::string digest = json_string(a, "digest");
    // The published form is "sha256:" and 64 hexadecimal digits; substr(7) skips the prefix. The
    // digits are lowered below because download_release compares them as text.
    auto hex = digest.starts_with("sha256:") ? valid_sha256_hex(std::string_view(digest).substr(7)) : std::nullopt;
    if (!hex) return fail(std::string(kNoChecksum));
    out.digest = ascii_lower(*hex);
    // The size is optional. Without it the download has a fixed upper limit, and the digest alone
    // decides.
    if (auto it = a.find("size"); it != a.end() && it->is_number_unsigned()) out.size = it->get<std::uint64_t>();
    return out;
  }
  return fail(std::string(kNoBuild));
}

// The release file streamed to "download.tar.gz" in the managed folder and hashed on the way; kept only when
// its length and digest are the published ones.
Result<fs::path> download_release(App& app, const SetupRun& run, const fs::path& managed, const Asset& asset) {
  const fs::path target = managed / "download.tar.gz";
  auto temp = TRY(TempFile::beside(temp_ledger(app), target));
  FetchRequest r = release_request(asset.url);
  // The asset's own address was checked in choose_asset; this holds the redirects that follow it
  // to the same hosts.
  r.redirects.scope = release_scope();
  r.total = std::chrono::milliseconds(0);
  r.stall = 60s;
  // The published size is also the limit, so a longer body is cut off early and reported as
  // damaged. Without a size the limit is 2 GiB.
  r.max_bytes = asset.size.value_or(2ull << 30);
  Sha256 digest;
  std::uint64_t received = 0;
  std::optional<std::uint64_t> announced;
  std::optional<std::string> write_error;
  bool stopped = false;
  long status = 0;
  HttpSink sink;
  sink.started = [&](const HttpHead& head) {
    status = head.status;
    announced = head.length;
  };
  sink.write = [&](std::string_view piece) {
    // The stop is looked at once for each piece, so it takes effect when the next data arrives.
    if (run.stopped()) {
      stopped = true;
      return false;
    }
    if (auto w = temp.file().write(piece); !w) {
      write_error = w.error();
      return false;
    }
    // Hashed only after the write succeeded, so the digest covers the bytes that went to the file.
    digest.update(piece);
    received += piece.size();
    run.progress({received, announced.value_or(0), "Downloading Suwayomi…", "download"});
    return true;
  };
  auto head = http_stream(r, sink);
  // The sink's own reasons come first: returning false ends the stream early, and the stream's
  // error would hide why.
  if (stopped) return fail(std::string(kServerInstallStopped));
  if (write_error) return fail(*write_error);
  if (!head) {
    const HttpFailure& f = head.error();
    if (f.fault == HttpFault::TooLarge || f.fault == HttpFault::Partial) return fail(std::string(kDamaged));
    // A redirect that was refused, or one too many, is reported as a matter of where the file
    // comes from and not as a network error.
    if (f.fault == HttpFault::Redirect || f.fault == HttpFault::TooManyHops) return fail(std::string(kUntrusted));
    return fail(f.detail);
  }
  (void)status;  // any status: the digest decides
  if ((asset.size && received != *asset.size) || digest.hex() != asset.digest) return fail(std::string(kDamaged));
  TRY(temp.finish(WriteMode::Cache));
  TRY(temp.place(WriteMode::Cache, Placement::Replace));
  return target;
}

// Errors are dropped: this only clears leftovers, and the step that follows reports its own
// failure.
void remove_tree(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

// The release unpacked into the staging folder beside "server" and swapped in whole: a failed unpack or a
// kill at any step leaves the old server or the new one, never half of one or none.
Status unpack_release(const fs::path& archive, const fs::path& managed) {
  // Bounds what an archive can swell to on disk: 4 GiB in all, 2 GiB in one entry, 200,000
  // entries.
  UnpackLimits limits;
  limits.max_total_bytes = 4ull << 30;
  limits.max_entries = 200'000;
  limits.max_entry_bytes = 2ull << 30;
  limits.inner_links = true;  // a runtime image's notices may be links to one another
  const fs::path server = managed / "server", fresh = swap_staging_folder(server);
  sweep_folder_swap(server);
  if (auto unpacked = unpack_archive(archive, fresh, limits); !unpacked) {
    remove_tree(fresh);
    return unpacked;
  }
  // The swap is tried only when the staged tree was synced; after a failure of either, the staging
  // folder is removed and the error passed on.
  auto placed = sync_staged_tree(fresh);
  if (placed) placed = swap_in_folder(server);
  if (!placed) {
    remove_tree(fresh);
    return fail(fmt::format("The unpacked Suwayomi could not be put in place: {}", placed.error()));
  }
  return {};
}

// The latest release downloaded, checked, unpacked and swapped in, with the manifest of its files.
Status fetch_release(App& app, const SetupRun& run, const fs::path& managed) {
  run.progress({0, 0, "Finding latest Suwayomi…", "download"});
  const Json listing = TRY(latest_release());
  const Asset asset = TRY(choose_asset(listing));
  const fs::path archive = TRY(download_release(app, run, managed, asset));
  run.progress({0, 0, "Extracting…", "extract"});
  // Starts out as the stopped error, which stays the outcome when the stop came after the
  // download. Either way the archive is deleted before the outcome is returned.
  Status unpacked = fail(std::string(kServerInstallStopped));
  if (!run.stopped()) unpacked = unpack_release(archive, managed);
  std::error_code ec;
  fs::remove(archive, ec);
  TRY(std::move(unpacked));
  // Looked up after the swap, so the manifest describes the new files. If one of the two is
  // missing, no manifest is written and install_locked names what is missing.
  auto jar = find_server_jar(app);
  auto launcher = find_java_launcher(app);
  if (jar && launcher) TRY(write_server_manifest(app, *jar, *launcher));
  return {};
}

// Tells whether the server still answers after the waiting. Each round sleeps, probes, and goes
// for the port's listener if there is still an answer; 15 rounds of 400 ms are about 6 seconds
// plus the probes. It returns early, with false, at the first silence.
bool probe_waits(int rounds, std::chrono::milliseconds pause, App& app) {
  for (int i = 0; i < rounds; ++i) {
    std::this_thread::sleep_for(pause);
    if (!probe_managed_server()) return false;
    kill_port_listener(app);
  }
  return probe_managed_server();
}

std::mutex& busy(App& app) { return app.state<ManagedServers>().unlocked().busy; }

// install_managed_server with the managed folder's lock held.
Result<ManagedServerState> install_locked(App& app, const SetupRun& run) {
  // Whatever answers on the port is adopted only when it is ours and installed; a server of someone else
  // there would be reported as our Suwayomi running.
  if (probe_managed_server()) {
    if (find_server_jar(app) && port_served_by_ours(app)) {
      adopt_running_server(app);
      return ManagedServerState{true, true};
    }
    return fail(fmt::format(fmt::runtime(kPortTaken), managed_server_port()));
  }
  const fs::path managed = TRY(managed_server_dir(app));
  const fs::path data = managed / "data";
  std::error_code ec;
  // Makes the managed folder too, as the parent of data; the download is written there.
  fs::create_directories(data, ec);
  if (ec) return fail(ec.message());

  // Done before the jar is looked for, so that the search sees the folder as the sweep leaves it.
  sweep_folder_swap(managed / "server");
  if (!find_server_jar(app)) TRY(fetch_release(app, run, managed));
  // Searched again, because fetch_release may have only just put it there.
  const auto jar = find_server_jar(app);
  if (!jar) return fail("Suwayomi files missing after extract.");
  const auto launcher = find_java_launcher(app);
  if (!launcher) return fail("Bundled Java runtime missing after extract.");
  // The server is started without the seeded pages too, so a failure here is printed and does not
  // end the install.
  if (auto seeded = seed_web_ui(app); !seeded)
    fmt::print(stderr, "suwayomi: webUI pre-seed skipped ({})\n", seeded.error());

  run.progress({0, 45, "Starting Suwayomi…", "start"});
  TRY(spawn_server_process(app, *launcher, data, *jar));
  // The first probe comes at once, then one every 2 seconds: 45 rounds give the server about 90
  // seconds. The round number is the progress shown, out of the same 45.
  for (int i = 0; i < 45; ++i) {
    if (probe_managed_server()) {
      run.progress({1, 1, "Ready", "done"});
      return ManagedServerState{true, true};
    }
    run.progress({std::uint64_t(i), 45, "Starting Suwayomi…", "start"});
    std::this_thread::sleep_for(2s);
  }
  return fail("Suwayomi started but did not become ready in time. Try again from Settings.");
}

}  // namespace

std::optional<std::string> valid_sha256_hex(std::optional<std::string_view> text) {
  if (!text || text->size() != 64) return std::nullopt;
  for (char c : *text)
    if (!ascii_digit(c) && !((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return std::nullopt;
  return std::string(*text);
}

// Compares the runs of digits as numbers, from left to right: "v1.10.0" against "v1.9.3" is {1,
// 10, 0} against {1, 9, 3}, and 10 > 9 makes it newer, where a comparison of the texts would say
// the opposite.
bool is_newer_version(std::string_view candidate, std::string_view reference) {
  auto numbers = [](std::string_view s) {
    std::vector<std::uint64_t> out;
    for (std::size_t i = 0; i < s.size();) {
      if (!ascii_digit(s[i])) {
        ++i;
        continue;
      }
      std::size_t j = i;
      std::uint64_t v = 0;
      bool fits = true;
      for (; j < s.size() && ascii_digit(s[j]); ++j) {
        // A run too large for 64 bits is still read to its end, so that i moves past it, but is
        // then left out of the list.
        if (v > (UINT64_MAX - std::uint64_t(s[j] - '0')) / 10) fits = false;
        v = v * 10 + std::uint64_t(s[j] - '0');
      }
      if (fits) out.push_back(v);
      i = j;
    }
    return out;
  };
  const auto a = numbers(candidate), b = numbers(reference);
  // With no number on one side there is no order to go by, so any difference counts as newer.
  if (a.empty() || b.empty()) return candidate != reference;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    if (a[i] != b[i]) return a[i] > b[i];
  // All shared numbers are equal, so the longer list wins: "1.2.1" is newer than "1.2", and so is
  // "1.2.0".
  return a.size() > b.size();
}

bool trusted_release_url(std::string_view url) { return http_scope_allows(release_scope(), url); }

// A jar is a zip file: the WebUI.zip inside it is copied out to the data folder, unpacked in a
// side folder and renamed to "webUI".
Status seed_web_ui(App& app) {
  const fs::path data = TRY(managed_data_dir(app));
  const fs::path web = data / "webUI";
  std::error_code ec;
  // The index page stands for a complete web interface, and one that is there is left alone.
  if (fs::exists(web / "index.html", ec)) return {};
  const auto jar = find_server_jar(app);
  if (!jar) return fail("server jar not found");
  auto reader = open_entry_reader(*jar, ArchiveKind::Zip);
  if (!reader) return fail("the server jar cannot be opened");
  const fs::path bundled = data / "_webui_bundled.zip";
  // A copy left by a run that was cut short goes first, since the file below is created new.
  fs::remove(bundled, ec);
  EntryHeader h;
  bool copied = false;
  for (WalkStep step; (step = reader->next(h)) == WalkStep::Entry;) {
    if (h.name != "WebUI.zip") continue;
    auto file = NewFile::create(bundled);
    if (!file) return fail(file.error());
    copied = h.regular && reader->read_to([&](std::string_view piece) { return bool(file->write(piece)); });
    break;
  }
  // Covers an entry that was not found, is not a regular file, or could not be read or written in
  // full; the partial copy is removed.
  if (!copied) {
    fs::remove(bundled, ec);
    return fail("bundled WebUI.zip missing from server jar");
  }
  // Unpacked aside because a half-filled "webUI" with an index page would be taken for complete by
  // the test above on the next run.
  remove_tree(data / "webUI.unpack");
  Status unpacked = unpack_archive(bundled, data / "webUI.unpack");
  fs::remove(bundled, ec);
  TRY(std::move(unpacked));
  // A rename cannot replace a folder that has contents, so the old one is removed first, and only
  // once the new one is fully unpacked.
  remove_tree(web);
  fs::rename(data / "webUI.unpack", web, ec);
  if (ec) return fail(ec.message());
  return {};
}

Result<ManagedServerState> install_managed_server(App& app) {
  std::lock_guard l(busy(app));
  // The job begins only with the lock held, so an install that waits does not start its own
  // progress and stop while another runs.
  return install_locked(app, setup_run(app));
}

Result<ManagedServerState> update_managed_server(App& app) {
  std::lock_guard l(busy(app));
  stop_managed_server(app);
  if (probe_waits(15, 400ms, app))
    return fail("Couldn't stop the running Suwayomi to update it. Stop it and try again.");
  const fs::path managed = TRY(managed_server_dir(app));
  // The running server's files stay in place until the new ones are staged whole and swapped in.
  const SetupRun run = setup_run(app);
  auto fetched = fetch_release(app, run, managed);
  // After a successful fetch the jar is in place, so install_locked skips the download and only
  // starts the server. The same run serves both, so the progress goes on as one job.
  auto installed = fetched ? install_locked(app, run) : Result<ManagedServerState>(std::unexpected(fetched.error()));
  // Once the new files were fetched, a failed start is returned as it is, without the fallback
  // below.
  if (installed || fetched) return installed;
  // The fetch failed, so whatever jar is on disk is started again: install_locked finds it and
  // fetches nothing. It does not read the stop flag on that path, so an update that was stopped
  // also tries to bring the server back.
  if (find_server_jar(app) && install_locked(app, run))
    return fail(fmt::format("Update failed ({}). Restored the previous version.", fetched.error()));
  return fail("Update failed: " + fetched.error());
}

Result<ManagedServerState> uninstall_managed_server(App& app) {
  std::lock_guard l(busy(app));
  stop_managed_server(app);
  (void)probe_waits(10, 400ms, app);
  const fs::path managed = TRY(managed_server_dir(app));
  std::error_code ec;
  if (fs::exists(managed, ec)) {
    // The data folder lies inside the managed folder, so the server's own data goes with its
    // files.
    fs::remove_all(managed, ec);
    if (ec) return fail(ec.message());
  }
  return ManagedServerState{find_server_jar(app).has_value(), probe_managed_server()};
}

// Failures are not reported but leave a version unset: current when nothing is installed or the
// server does not answer within 4 seconds, latest when the release cannot be read.
ServerUpdateInfo check_managed_update(App& app) {
  ServerUpdateInfo info;
  if (find_server_jar(app)) {
    FetchRequest r;
    r.url = managed_base_url() + "/api/v1/settings/about";
    r.connect = 4s;
    r.total = 4s;
    r.max_bytes = 1 << 20;
    if (auto a = http_fetch(r); a && a->head.status >= 200 && a->head.status <= 299) {
      auto parsed = parse_json_with_repeats(a->body);
      const Json& about = parsed.value;
      if (parsed.fault != JsonFault::Malformed && about.is_object())
        if (auto v = about.find("version"); v != about.end() && v->is_string()) info.current = v->get<std::string>();
    }
  }
  if (auto listing = latest_release(); listing && listing->is_object())
    if (auto it = listing->find("tag_name"); it != listing->end() && it->is_string())
      info.latest = it->get<std::string>();
  // Both versions must be known, so a server that is not running shows no update.
  info.update_available = info.current && info.latest && is_newer_version(*info.latest, *info.current);
  return info;
}

void start_managed_server_at_launch(App& app) {
  // Runs in the background so that the launch does not wait for the probe or the unpacking; app is
  // borrowed and must outlive the task.
  spawn_background("suwayomi-launch", [&app] {
    if (auto managed = managed_server_dir(app)) {
      // Held for the sweep alone: without it the sweep could clear the staging folder of an
      // install that has just begun.
      std::lock_guard l(busy(app));
      sweep_folder_swap(*managed / "server");  // what an install or update killed midway left
    }
    const auto jar = find_server_jar(app);
    const auto launcher = find_java_launcher(app);
    if (!jar || !launcher) return;
    if (probe_managed_server()) {
      adopt_running_server(app);
      return;
    }
    auto data = managed_data_dir(app);
    if (!data) return;
    std::error_code ec;
    fs::create_directories(*data, ec);
    (void)seed_web_ui(app);
    if (auto started = spawn_server_process(app, *launcher, *data, *jar); !started)
      log()->warn("the managed Suwayomi was not started: {}", started.error());
  });
}

}  // namespace pln
