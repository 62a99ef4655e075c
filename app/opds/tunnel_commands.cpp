// The relay tunnel's commands: start, stop and status of the managed state `TunnelAgent`.
#include <nlohmann/json.hpp>

#include "core/app.hpp"
#include "core/unicode_space.hpp"
#include "opds/commands.hpp"
#include "opds/tunnel.hpp"

namespace pln {

namespace {

// The guard holds the lock for as long as the caller keeps it, so each command below does its
// whole work under one lock.
Result<Managed<TunnelAgent>::Guard> tunnel_state(App& app) {
  auto guard = app.state<TunnelAgent>().lock();
  if (!guard) return fail("poisoned lock: another task failed inside");
  return guard;
}

}  // namespace

void register_tunnel_commands(Registry& r) {
  r.add("opds_tunnel_start", Shape::Sync, [](Call& c) -> Result<Json> {
    TunnelStartArgs args;
    args.token = TRY(c.args.string("token"));
    args.relay_url = TRY(c.args.string("relayUrl"));
    // Comes before the cast because narrowing to 16 bits would wrap silently, 65537 becoming 1.
    TRY(c.args.check("localPort", Kind::Port, false));
    args.local_port = static_cast<std::uint16_t>(TRY(c.args.u64("localPort")));
    args.username = TRY(c.args.opt_string("username"));
    args.password = TRY(c.args.opt_string("password"));
    // Trimming serves the test alone; the token is passed on as given. Failing here, before the
    // lock, leaves a running tunnel untouched.
    if (trim_unicode_space(args.token).empty()) return fail("missing account token");
    auto state = TRY(tunnel_state(c.app));
    return Json(opds_tunnel_start(*state, std::move(args)));
  });
  r.add("opds_tunnel_stop", Shape::Sync, [](Call& c) -> Result<Json> {
    auto state = TRY(tunnel_state(c.app));
    return Json(opds_tunnel_stop(*state));
  });
  r.add("opds_tunnel_status", Shape::Sync, [](Call& c) -> Result<Json> {
    // Status needs the lock too, since it also drops finished runs from the state.
    auto state = TRY(tunnel_state(c.app));
    return Json(opds_tunnel_status(*state));
  });
}

}  // namespace pln
