// The organize area's commands.
#pragma once
#include <filesystem>
#include <vector>

#include "core/commands.hpp"
#include "organize/records.hpp"

namespace pln {

void register_export_commands(Registry& registry);  // organize_series, organize_by_plan
void register_tools_commands(Registry& registry);   // organize_candidates, plan_completeness, undo_organize
// flow_rename_path, flow_move_path, flow_copy_path, flow_free_space, flow_write_metadata
void register_flow_commands(Registry& registry);

inline void register_organize_commands(Registry& registry) {
  register_export_commands(registry);
  register_tools_commands(registry);
  register_flow_commands(registry);
}

// Where the flows' copies and moves record their work in progress (empty without a local data folder).
std::filesystem::path flow_work_folder(const App& app);

// The `plan` argument; a plan that does not read rejects the call as an argument error.
Result<std::vector<PlanVolume>> plan_argument(const Call& c);

}  // namespace pln
