// The optimize area's commands.
#pragma once
#include "core/commands.hpp"
#include "jobs/stop.hpp"

namespace pln {

// The optimize-cancel flag: set by cancel_optimize.
using OptimizeCancel = JobStop<struct OptimizeJob>;

// optimize_units, optimize_target, optimize_images, cancel_optimize, undo_optimize, analyze_images,
// preview_optimization
void register_optimize_commands(Registry& registry);

}  // namespace pln
