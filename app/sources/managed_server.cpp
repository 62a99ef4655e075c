/*
 * Finds, verifies, starts, adopts and stops the server process. A start compares the jar and
 * launcher with the digests in manifest.json, replaces this run's child, then records the new
 * process both in server.pid and in the shared ManagedServers state. A later run reads server.pid
 * to adopt a server still running. Stopping takes records out of the shared state first and then
 * waits on the processes without the lock. Before a process that isn't a child is signalled, its
 * id, start time and jar are compared with its record again.
 */
#include "sources/managed_server.hpp"

#include <algorithm>
#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include "core/app.hpp"
#include "core/json_parse.hpp"
#include "core/log.hpp"
#include "core/sha256.hpp"
#include "library/names.hpp"
#include "net/http_client.hpp"
#include "platform/durable_file.hpp"
#include "platform/processes.hpp"
#include "platform/server_process.hpp"
#include "platform/temp_file.hpp"
#include "sources/managed_install.hpp"
#include "sources/managed_paths.hpp"

namespace pln {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void to_json(Json& j, const ManagedServerState& s) {
  j = Json::object();
  j["installed"] = s.installed;
  j["running"] = s.running;
}

// records() looks up the ManagedServers registered here, so this has to run before anything that
// starts, adopts or stops a server.
void manage_managed_server_state(App& app) {
  app.manage<ManagedServers>("ManagedServers");
  app.manage<ManagedServerInstallStop>("ManagedServerInstallStop");
}

namespace {

auto log() { return logger("app_lib::suwayomi_manage"); }

// The records, under their lock: held only to copy, take or add, never across a wait. A holder that died
// leaves the records as they were; the stop still works with them.
auto records(App& app) { return app.state<ManagedServers>().lock_as_is(); }

std::optional<fs::path> server_folder(App& app) {
  auto dir = managed_server_dir(app);
  return dir ? std::optional<fs::path>(*dir / "server") : std::nullopt;
}

std::optional<fs::path> pid_file(App& app) {
  auto dir = managed_server_dir(app);
  return dir ? std::optional<fs::path>(*dir / "server.pid") : std::nullopt;
}

bool is_launcher(const fs::path& p) {
  std::error_code ec;
  const auto st = fs::status(p, ec);
  return !ec && fs::is_regular_file(st) && p.parent_path().filename() == "bin" &&
         (st.permissions() & fs::perms::owner_exec) != fs::perms::none;
}

// The process of the record, when it is the same one: running, started at the recorded time, and running
// the recorded jar.
bool still_ours(ProcessSource& procs, const ServerRecord& r) {
  auto p = procs.process(r.pid);
  // A zombie still has its id and start time but serves nothing, so it counts as gone. The start
  // time rules out a later process that was given the same id.
  if (!p || p->state == 'Z' || p->start_ticks != r.start_ticks) return false;
  const auto args = procs.arguments(r.pid);
  return std::find(args.begin(), args.end(), r.jar) != args.end();
}

std::optional<ServerRecord> read_pid_file(App& app) {
  auto file = pid_file(app);
  if (!file) return std::nullopt;
  auto text = read_file_bytes(*file, 64 * 1024);
  if (!text) return std::nullopt;
  auto parsed = parse_json_unique_keys(*text);
  const Json& j = parsed.value;
  if (parsed.fault != JsonFault::None || !j.is_object()) return std::nullopt;
  auto pid = j.find("pid"), ticks = j.find("start_ticks"), jar = j.find("jar");
  // The size check comes before the narrowing below: an id above 32 bits would otherwise be cut
  // down to the number of some unrelated process.
  if (pid == j.end() || !pid->is_number_unsigned() || ticks == j.end() || !ticks->is_number_unsigned() ||
      jar == j.end() || !jar->is_string() || pid->get<std::uint64_t>() > 0xFFFFFFFFu)
    return std::nullopt;
  return ServerRecord{pid->get<std::uint32_t>(), ticks->get<std::uint64_t>(), jar->get<std::string>()};
}

void write_pid_file(App& app, const ServerRecord& r) {
  auto file = pid_file(app);
  if (!file) return;
  const Json j = {{"pid", r.pid}, {"start_ticks", r.start_ticks}, {"jar", r.jar}};
  // A failed write is logged and the start goes on; this run still holds the child in memory, but
  // a later run then has no record to adopt it by.
  if (auto w = write_bytes_beside(temp_ledger(app), *file, j.dump(), WriteMode::Durable); !w)
    log()->warn("{}", w.error());
}

void forget_pid_file(App& app, const ServerRecord& stopped) {
  auto recorded = read_pid_file(app);
  auto file = pid_file(app);
  // The file goes only when it still describes the stopped process, so the record of a server
  // started since then survives.
  if (file && recorded && recorded->pid == stopped.pid && recorded->start_ticks == stopped.start_ticks) {
    std::error_code ec;
    fs::remove(*file, ec);
  }
}

// Ends one process of ours: a terminate signal, then up to 30 polls 100 ms apart, then a kill. A child is
// reaped; another process is left to its parent.
void stop_one(App& app, ProcessSource& procs, const ServerRecord& r, bool child) {
  auto ended = [&] { return child ? child_ended(r.pid) : !still_ours(procs, r); };
  if (!child && !still_ours(procs, r)) return;
  // A child that has already exited is reaped by this check and must not be signalled afterwards,
  // since its id is then free for another process.
  if (child && ended()) {
    forget_pid_file(app, r);
    return;
  }
  if (signal_server(r.pid, StopSignal::Terminate)) {
    // The wait is at most about 3 s here and 2 s after the kill, so one stubborn process can hold
    // the caller for some 5 s.
    for (int i = 0; i < 30 && !ended(); ++i) std::this_thread::sleep_for(100ms);
  }
  if (!ended()) {
    signal_server(r.pid, StopSignal::Kill);
    // A killed process ends at once; the wait only covers the kernel tearing it down.
    for (int i = 0; i < 100 && !ended(); ++i) std::this_thread::sleep_for(20ms);
  }
  forget_pid_file(app, r);
}

std::string file_digest(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  Sha256 digest;
  std::string buffer(1 << 20, '\0');
  while (in) {
    // The last read usually comes up short and ends the loop, but its bytes still count through
    // gcount: a 2.5 MiB file is hashed as 1, 1 and 0.5 MiB. A file that can't be opened or read
    // gives an empty text instead of a digest.
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    digest.update(std::string_view(buffer.data(), static_cast<std::size_t>(in.gcount())));
  }
  return in.bad() ? std::string() : digest.hex();
}

std::optional<fs::path> manifest_file(App& app) {
  auto dir = managed_server_dir(app);
  return dir ? std::optional<fs::path>(*dir / "manifest.json") : std::nullopt;
}

}  // namespace

std::optional<fs::path> find_file_named(const fs::path& root, std::string_view name, bool (*accept)(const fs::path&)) {
  std::vector<fs::path> stack{root};
  while (!stack.empty()) {
    const fs::path folder = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code e;
      // The link itself is examined, not its target, so a link to a folder is not descended into
      // and can't lead the search out of the root or round in a circle. An entry or folder that
      // can't be read is passed over.
      const auto st = it->symlink_status(e);
      if (e) continue;
      if (fs::is_directory(st)) {
        stack.push_back(it->path());
        continue;
      }
      if (it->path().filename().native() == name && (!accept || accept(it->path()))) return it->path();
    }
  }
  return std::nullopt;
}

std::optional<fs::path> find_server_jar(App& app) {
  auto server = server_folder(app);
  return server ? find_file_named(*server, "Suwayomi-Server.jar") : std::nullopt;
}

std::optional<fs::path> find_java_launcher(App& app) {
  auto server = server_folder(app);
  return server ? find_file_named(*server, "java", is_launcher) : std::nullopt;
}

bool probe_managed_server() {
  FetchRequest r;
  r.url = managed_base_url() + "/api/v1/settings/about";
  r.connect = 4s;
  r.total = 4s;
  r.max_bytes = 1 << 20;
  auto answer = http_fetch(r);
  return answer && answer->head.status >= 200 && answer->head.status <= 299;
}

// An unreadable file is stored with an empty digest, which check_server_manifest refuses, so such
// an install won't start.
Status write_server_manifest(App& app, const fs::path& jar, const fs::path& launcher) {
  auto file = manifest_file(app);
  if (!file) return fail("The managed Suwayomi has no folder.");
  const Json j = {{"jar", path_text(jar)},
                  {"jar_sha256", file_digest(jar)},
                  {"launcher", path_text(launcher)},
                  {"launcher_sha256", file_digest(launcher)}};
  return write_bytes_beside(temp_ledger(app), *file, j.dump(), WriteMode::Durable);
}

Status check_server_manifest(App& app, const fs::path& jar, const fs::path& launcher) {
  auto file = manifest_file(app);
  auto text = file ? read_file_bytes(*file, 64 * 1024) : Result<std::string>(fail(""));
  if (!text) return fail(std::string(kServerFilesChanged));
  auto parsed = parse_json_unique_keys(*text);
  const Json& j = parsed.value;
  // A missing or non-text field reads as empty, so it fails the comparisons below instead of
  // throwing.
  auto field = [&](const char* key) {
    auto it = j.is_object() ? j.find(key) : Json::const_iterator{};
    return j.is_object() && it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  if (parsed.fault != JsonFault::None || field("jar") != path_text(jar) || field("launcher") != path_text(launcher))
    return fail(std::string(kServerFilesChanged));
  const std::string jar_digest = file_digest(jar), launcher_digest = file_digest(launcher);
  // The empty digests are refused first; without that, an unreadable file would match a manifest
  // whose digest field is missing or empty.
  if (jar_digest.empty() || launcher_digest.empty() || field("jar_sha256") != jar_digest ||
      field("launcher_sha256") != launcher_digest)
    return fail(std::string(kServerFilesChanged));
  return {};
}

Status spawn_server_process(App& app, const fs::path& launcher, const fs::path& data, const fs::path& jar) {
  // The check comes before the old child is stopped, so a refused start leaves a running server
  // alone.
  TRY(check_server_manifest(app, jar, launcher));
  // The -D options must stand before -jar, because Java hands everything after the jar to the
  // program. The jar is passed as the same text that goes into the record, which still_ours looks
  // for among the arguments.
  const std::vector<std::string> argv = {
      launcher.string(),
      "-Dsuwayomi.tachidesk.config.server.rootDir=" + path_text(data),
      "-Dsuwayomi.tachidesk.config.server.webUIChannel=BUNDLED",
      "-Dsuwayomi.tachidesk.config.server.webUIUpdateCheckInterval=0",
      "-Dsuwayomi.tachidesk.config.server.kcefEnabled=false",
      "-Dsuwayomi.tachidesk.config.server.systemTrayEnabled=false",
      "-Dsuwayomi.tachidesk.config.server.initialOpenInBrowserEnabled=false",
      "-jar",
      jar.string(),
  };
  // An older child goes first: one server of ours at a time.
  std::optional<ServerRecord> old = std::exchange(records(app)->child, std::nullopt);
  auto procs = procfs_source();
  if (old) stop_one(app, *procs, *old, true);
  const std::uint32_t pid = TRY(spawn_server(launcher, argv));
  ServerRecord record{pid, 0, jar.string()};
  // If the process can't be read any more, the start time stays 0 and still_ours won't take a
  // process with another start time for it.
  if (auto p = procs->process(pid)) record.start_ticks = p->start_ticks;
  write_pid_file(app, record);
  records(app)->child = record;
  return {};
}

void adopt_running_server(App& app) {
  auto recorded = read_pid_file(app);
  if (!recorded) return;
  auto procs = procfs_source();
  if (!still_ours(*procs, *recorded)) return;
  auto s = records(app);
  // A server already held as child or adopted is not added twice, so repeated calls are harmless.
  if (s->child && s->child->pid == recorded->pid) return;
  for (const auto& a : s->adopted)
    if (a.pid == recorded->pid) return;
  s->adopted.push_back(*recorded);
}

void stop_managed_server(App& app) {
  std::vector<ServerRecord> adopted;
  std::optional<ServerRecord> child;
  {
    auto s = records(app);
    // Emptying the records in one locked step means a second caller finds nothing left and doesn't
    // stop the same processes again.
    adopted = std::exchange(s->adopted, {});
    child = std::exchange(s->child, std::nullopt);
  }
  auto procs = procfs_source();
  for (const auto& r : adopted) stop_one(app, *procs, r, false);
  if (child) stop_one(app, *procs, *child, true);
}

void kill_port_listener(App& app) {
  auto procs = procfs_source();
  auto recorded = read_pid_file(app);
  const std::optional<ServerRecord> child = records(app)->child;
  for (std::uint32_t pid : procs->port_listeners(managed_server_port())) {
    // The child is tested first because server.pid normally names it too, and only the child path
    // reaps it. A recorded process stopped below may stay in the adopted list; a later stop finds
    // it no longer matches and skips it.
    if (child && child->pid == pid) {
      records(app)->child.reset();
      stop_one(app, *procs, *child, true);
    } else if (recorded && recorded->pid == pid && still_ours(*procs, *recorded)) {
      stop_one(app, *procs, *recorded, false);
    } else {
      log()->info("port {} is held by process {}, which Pagelin did not start; it is left alone", managed_server_port(),
                  pid);
    }
  }
}

bool port_served_by_ours(App& app) {
  auto procs = procfs_source();
  auto recorded = read_pid_file(app);
  const std::optional<ServerRecord> child = records(app)->child;
  for (std::uint32_t pid : procs->port_listeners(managed_server_port()))
    if ((child && child->pid == pid) || (recorded && recorded->pid == pid && still_ours(*procs, *recorded)))
      return true;
  return false;
}

bool idle_stop_managed_server(App& app) {
  bool ours = false;
  {
    auto s = records(app);
    ours = s->child.has_value() || !s->adopted.empty();
  }
  // The lock is released by now, as stop_managed_server takes it again. The answer is true even if
  // the recorded process had already ended.
  if (ours) stop_managed_server(app);
  return ours;
}

ManagedServerState managed_server_status(App& app) {
  // Installed means the jar was found, without looking for the launcher or the manifest. Running
  // may be true with nothing installed, when another server answers on the port.
  return {find_server_jar(app).has_value(), probe_managed_server()};
}

}  // namespace pln
