// The organize area's commands.
#pragma once
#include "core/commands.hpp"

namespace pln {

void register_export_commands(Registry& registry);  // organize_series, organize_by_plan

inline void register_organize_commands(Registry& registry) { register_export_commands(registry); }

}  // namespace pln
