// The online sources' commands.
#pragma once
#include "core/commands.hpp"

namespace pln {

void register_covers_commands(Registry& registry);  // add_volume_covers

inline void register_sources_commands(Registry& registry) { register_covers_commands(registry); }

}  // namespace pln
