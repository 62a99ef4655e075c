// The Suwayomi server the program installs and runs itself: its folder, its files, starting its Java
// process, adopting one an earlier run left running, and stopping only what is proven ours. A process is
// ours when it is this run's child, or when the record written at its start ("server.pid": id, start
// time, jar) still matches it; a server anyone else runs on the port is never signalled.
#pragma once
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace pln {

class App;

struct ManagedServerState {
  bool installed = false;
  bool running = false;
};
void to_json(Json& j, const ManagedServerState& s);

// One server process of ours: the id, the start time that tells it from a later process with the same id,
// and the jar it runs.
struct ServerRecord {
  std::uint32_t pid = 0;
  std::uint64_t start_ticks = 0;
  std::string jar;
};

// The processes this run started or adopted. Installs, updates and uninstalls take `busy` for their whole
// run, so two never overlap.
struct ManagedServers {
  std::optional<ServerRecord> child;
  std::vector<ServerRecord> adopted;
  std::mutex busy;
};
void manage_managed_server_state(App& app);

// The first file called `name` below `root`: each folder's files before its sub-folders, the sub-folder
// found last searched first.
std::optional<std::filesystem::path> find_file_named(const std::filesystem::path& root, std::string_view name,
                                                     bool (*accept)(const std::filesystem::path&) = nullptr);
std::optional<std::filesystem::path> find_server_jar(App& app);
// An executable "java" in a "bin" folder at any depth below "server".
std::optional<std::filesystem::path> find_java_launcher(App& app);

// Whether a server answers on the managed address within 4 s (any server, ours or not).
bool probe_managed_server();

// The jar's and launcher's SHA-256, kept beside "server" at install and checked before every start.
Status write_server_manifest(App& app, const std::filesystem::path& jar, const std::filesystem::path& launcher);
Status check_server_manifest(App& app, const std::filesystem::path& jar, const std::filesystem::path& launcher);
inline constexpr std::string_view kServerFilesChanged =
    "The installed Suwayomi files changed since they were installed, so they weren't started. Uninstall and install "
    "Suwayomi again from Plugins.";

// Starts the server (after the manifest check), records it in "server.pid" and as this run's child; a child
// already there is stopped first.
Status spawn_server_process(App& app, const std::filesystem::path& launcher, const std::filesystem::path& data,
                            const std::filesystem::path& jar);

// Adds the server of "server.pid" to the adopted processes when it is still running.
void adopt_running_server(App& app);
// Stops every adopted process and the child: a terminate signal, up to 30 polls 100 ms apart, then a kill.
void stop_managed_server(App& app);
// Stops the processes listening on the managed port that are proven ours; any other is left alone.
void kill_port_listener(App& app);
// Whether a process listening on the managed port is proven ours (this run's child or the recorded one).
bool port_served_by_ours(App& app);
// Stops the server only when this run started or adopted it; whether it did.
bool idle_stop_managed_server(App& app);

ManagedServerState managed_server_status(App& app);

}  // namespace pln
