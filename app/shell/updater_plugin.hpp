// The updater plugin ("plugin:updater|check", "plugin:updater|download_and_install"). A check that finds
// a newer release answers it with a handle ("rid"); installing that handle downloads, verifies and
// stages it, reporting progress as "updater:progress" events ({rid, event, data}).
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string_view>

#include "core/args.hpp"
#include "core/json.hpp"
#include "core/managed.hpp"
#include "core/result.hpp"
#include "updater/updater.hpp"

namespace pln {

inline bool is_updater_plugin_command(std::string_view name) { return name.starts_with("plugin:updater|"); }

// The updates the last few checks found, by handle, and whether one is being installed: a managed state of
// the App.
struct PendingUpdates {
  std::uint64_t next = 1;
  std::map<std::uint64_t, AvailableUpdate> updates;
  bool installing = false;
};

using EmitFn = std::function<void(std::string_view name, const Json& payload)>;

// The build's settings, read once.
const UpdaterConfig& default_updater_config();

// Blocks on the network: callers run it off the window's thread.
Result<Json> call_updater_plugin(Managed<PendingUpdates>& pending, std::string_view name, const Args& args,
                                 const EmitFn& emit, const UpdaterConfig& config = default_updater_config());

}  // namespace pln
