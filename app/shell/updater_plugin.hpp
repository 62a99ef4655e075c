// The updater plugin ("plugin:updater|check", "plugin:updater|download_and_install"). A check that finds
// a newer release answers it with a handle ("rid"); installing that handle downloads, verifies and
// stages it, reporting progress as "updater:progress" events ({rid, event, data}).
#pragma once
#include <functional>
#include <string_view>

#include "core/args.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "updater/updater.hpp"

namespace pln {

inline bool is_updater_plugin_command(std::string_view name) { return name.starts_with("plugin:updater|"); }

using EmitFn = std::function<void(std::string_view name, const Json& payload)>;

// The build's settings, read once.
const UpdaterConfig& default_updater_config();

// Blocks on the network: callers run it off the window's thread.
Result<Json> call_updater_plugin(std::string_view name, const Args& args, const EmitFn& emit,
                                 const UpdaterConfig& config = default_updater_config());

}  // namespace pln
