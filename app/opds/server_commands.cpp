// The server's lifecycle commands and the clients list of the sharing settings.
#include <nlohmann/json.hpp>

#include "core/app.hpp"
#include "opds/commands.hpp"
#include "opds/qr.hpp"
#include "opds/server.hpp"
#include "opds/tunnel.hpp"

namespace pln {

Result<Managed<OpdsServer>::Guard> lock_opds_state(App& app) {
  auto guard = app.state<OpdsServer>().lock();
  if (!guard) return fail("OPDS state poisoned");
  return guard;
}

void manage_opds_states(App& app) {
  app.manage<OpdsServer>("OpdsServer");
  app.manage<TunnelAgent>("TunnelAgent");
  manage_password_state(app);
}

// Passes over a state that was never managed or whose lock fails, so one service that cannot be
// reached does not keep the other running.
void stop_opds_services(App& app) {
  if (auto* tunnel = app.find_state<TunnelAgent>())
    if (auto held = tunnel->lock()) opds_tunnel_stop(**held);
  if (auto* server = app.find_state<OpdsServer>())
    if (auto held = server->lock()) opds_stop(**held);
}

void register_server_commands(Registry& r) {
  r.add("opds_start", Shape::Sync, [](Call& c) -> Result<Json> {
    OpdsStartArgs args;
    args.roots = TRY(c.args.strings("roots"));
    // Checked before the cast on the next line, which would silently cut a larger number: 70000
    // would become 4464.
    TRY(c.args.check("port", Kind::Port, false));
    args.port = static_cast<std::uint16_t>(TRY(c.args.u64("port")));
    args.username = TRY(c.args.string("username"));
    args.password = TRY(c.args.string("password"));
    args.bind = TRY(c.args.string("bind"));
    // Locked only after all arguments are read: a bad argument returns early and leaves a running
    // server alone, whereas opds_start begins by stopping it.
    auto state = TRY(lock_opds_state(c.app));
    return Json(TRY(opds_start(*state, &c.app, args)));
  });
  r.add("opds_stop", Shape::Sync, [](Call& c) -> Result<Json> {
    auto state = TRY(lock_opds_state(c.app));
    return Json(opds_stop(*state));
  });
  r.add("opds_status", Shape::Sync, [](Call& c) -> Result<Json> {
    auto state = TRY(lock_opds_state(c.app));
    return Json(opds_status(*state));
  });
  r.add("opds_clients", Shape::Sync, [](Call& c) -> Result<Json> {
    auto state = TRY(lock_opds_state(c.app));
    // Clients are kept in the context of one run, so a stopped server answers with an empty list,
    // not an error.
    if (!state->running) return Json::array();
    // Milliseconds become whole seconds; a clock without a time counts as 0.
    auto ms = state->clock->unix_ms();
    return Json(TRY(recent_clients(state->running->context->clients, ms ? *ms / 1000 : 0)));
  });
  // Uses no server state, so it takes no lock and works while the server is stopped.
  r.add("opds_qr", Shape::Inline, [](Call& c) -> Result<Json> {
    auto url = TRY(c.args.string("url"));
    return Json(TRY(qr_svg(url)));
  });
}

}  // namespace pln
