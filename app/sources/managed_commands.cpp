// The managed Suwayomi server's commands: status, stop, idle stop, install and start, update, the stop of
// an install or update, uninstall and the update check. Setup progress leaves as "suwayomi:setup".
#include <thread>

#include <nlohmann/json.hpp>

#include "core/app.hpp"
#include "jobs/stop.hpp"
#include "sources/commands.hpp"
#include "sources/managed_install.hpp"
#include "sources/managed_server.hpp"

namespace pln {

void register_managed_commands(Registry& r) {
  r.add("suwayomi_managed_status", Shape::Async,
        [](Call& c) -> Result<Json> { return Json(managed_server_status(c.app)); });
  r.add("suwayomi_managed_stop", Shape::Async, [](Call& c) -> Result<Json> {
    stop_managed_server(c.app);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    if (probe_managed_server()) kill_port_listener(c.app);
    return Json(nullptr);
  });
  r.add("suwayomi_idle_stop", Shape::Async,
        [](Call& c) -> Result<Json> { return Json(idle_stop_managed_server(c.app)); });
  r.add("suwayomi_install_and_start", Shape::Async,
        [](Call& c) -> Result<Json> { return Json(TRY(install_managed_server(c.app))); });
  r.add("suwayomi_update", Shape::Async,
        [](Call& c) -> Result<Json> { return Json(TRY(update_managed_server(c.app))); });
  add_stop_command<ManagedServerInstallStop>(r, "suwayomi_install_stop");
  r.add("suwayomi_uninstall", Shape::Async,
        [](Call& c) -> Result<Json> { return Json(TRY(uninstall_managed_server(c.app))); });
  r.add("suwayomi_check_update", Shape::Async,
        [](Call& c) -> Result<Json> { return Json(check_managed_update(c.app)); });
}

}  // namespace pln
