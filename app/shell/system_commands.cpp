// The shell's small system services: keep-awake, resource statistics, the Discord presence and whether this
// build has a product site.
#include <nlohmann/json.hpp>

#include "shell/commands.hpp"
#include "shell/discord.hpp"
#include "shell/http_plugin.hpp"
#include "shell/keep_awake.hpp"
#include "shell/sys_stats.hpp"

namespace pln {

void register_system_commands(Registry& r) {
  r.add("set_keep_awake", Shape::Sync, [](Call& c) -> Result<Json> {
    TRY(set_keep_awake(c.app, TRY(c.args.boolean("on"))));
    return Json(nullptr);
  });

  r.add("sys_stats", Shape::Sync, [](Call& c) -> Result<Json> { return to_json(TRY(sys_stats(c.app))); });

  // The front end hides sign-in, Social, Read Together and the catalog in a build without a site.
  r.add("site_status", Shape::Sync, [](Call&) -> Result<Json> {
    return Json{{"configured", site_configured(default_service_routes().front())}};
  });

  r.add("discord_presence_status", Shape::Sync,
        [](Call& c) -> Result<Json> { return to_json(discord_presence_status(c.app)); });

  r.add("discord_presence_set", Shape::Sync, [](Call& c) -> Result<Json> {
    // Missing and null both clear the activity.
    const Json& raw = c.args.raw();
    auto it = raw.find("activity");
    TRY(discord_presence_set(c.app, it == raw.end() ? Json(nullptr) : *it));
    return Json(nullptr);
  });
}

}  // namespace pln
