// The shell's small synchronous commands.
#include <nlohmann/json.hpp>

#include "platform/system.hpp"
#include "shell/commands.hpp"
#include "shell/state.hpp"

namespace pln {

void register_shell_commands(Registry& r) {
  r.add("cpu_count", Shape::Sync, [](Call&) -> Result<Json> { return Json(cpu_count()); });

  r.add("restart_app", Shape::Sync, [](Call& c) -> Result<Json> {
    c.app.window().request_restart();
    return Json(nullptr);
  });

  r.add("set_close_to_tray", Shape::Sync, [](Call& c) -> Result<Json> {
    bool enabled = TRY(c.args.boolean("enabled"));
    c.app.state<CloseToTray>().unlocked().enabled.store(enabled, std::memory_order_relaxed);
    return Json(nullptr);
  });

  r.add("take_open_files", Shape::Sync, [](Call& c) -> Result<Json> {
    auto guard = c.app.state<PendingOpenFiles>().lock();
    if (!guard) return Json::array();  // a poisoned queue reads as empty
    std::vector<std::string> taken;
    taken.swap((*guard)->paths);
    return Json(taken);
  });
}

}  // namespace pln
