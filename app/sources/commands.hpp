// The online sources' commands and the state they keep.
#pragma once
#include "core/commands.hpp"

namespace pln {

class App;

void register_covers_commands(Registry& registry);    // add_volume_covers, resolve_volume_covers
void register_suwayomi_commands(Registry& registry);  // the Suwayomi client: ping, sources, searches, series
void register_download_commands(Registry& registry);  // suwayomi_download_series, its cancel, redownload_names
void register_managed_commands(Registry& registry);   // the managed server: status, install, stop, update …

// The series download's cancel flag; the managed server's processes.
void manage_download_state(App& app);
void manage_managed_server_state(App& app);

inline void register_sources_commands(Registry& registry) {
  register_covers_commands(registry);
  register_suwayomi_commands(registry);
  register_download_commands(registry);
  register_managed_commands(registry);
}
inline void manage_sources_states(App& app) {
  manage_download_state(app);
  manage_managed_server_state(app);
}

}  // namespace pln
