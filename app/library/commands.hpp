// The library area's commands, one registration function per feature.
#pragma once
#include "core/commands.hpp"

namespace pln {

void register_listing_commands(Registry& registry);  // chapter numbers, counts, series volumes
void register_scan_commands(Registry& registry);     // scanning and maintenance
void register_network_commands(Registry& registry);  // network folders and the watcher

inline void register_library_commands(Registry& registry) {
  register_listing_commands(registry);
  register_scan_commands(registry);
  register_network_commands(registry);
}

}  // namespace pln
