// The organize area's commands.
#pragma once
#include <vector>

#include "core/commands.hpp"
#include "organize/records.hpp"

namespace pln {

void register_export_commands(Registry& registry);  // organize_series, organize_by_plan
void register_tools_commands(Registry& registry);   // organize_candidates, plan_completeness, undo_organize

inline void register_organize_commands(Registry& registry) {
  register_export_commands(registry);
  register_tools_commands(registry);
}

// The `plan` argument; a plan that does not read rejects the call as an argument error.
Result<std::vector<PlanVolume>> plan_argument(const Call& c);

}  // namespace pln
