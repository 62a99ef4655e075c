// The optimize area's commands.
#pragma once
#include <atomic>

#include "core/commands.hpp"

namespace pln {

// The process-wide optimize-cancel flag: set by cancel_optimize, cleared when a job starts.
struct OptimizeCancel {
  std::atomic<bool> requested{false};
};

// optimize_units, optimize_target, optimize_images, cancel_optimize, undo_optimize, analyze_images,
// preview_optimization
void register_optimize_commands(Registry& registry);

}  // namespace pln
