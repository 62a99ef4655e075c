// The organize area's commands.
#pragma once
#include "core/commands.hpp"

namespace pln {

void register_export_commands(Registry& registry);  // organize_series, organize_by_plan
// flow_rename_path, flow_move_path, flow_copy_path, flow_free_space, flow_write_metadata
void register_flow_commands(Registry& registry);

inline void register_organize_commands(Registry& registry) {
  register_export_commands(registry);
  register_flow_commands(registry);
}

}  // namespace pln
