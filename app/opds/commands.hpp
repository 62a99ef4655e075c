// The OPDS area's commands.
#pragma once
#include "core/commands.hpp"

namespace pln {

class App;

// opds_start, opds_stop, opds_status, opds_qr, opds_clients
void register_server_commands(Registry& registry);
// opds_tunnel_start, opds_tunnel_stop, opds_tunnel_status
void register_tunnel_commands(Registry& registry);
// opds_take_*, opds_set_*: the phone remote's queues, boards and snapshots
void register_remote_commands(Registry& registry);
// opds_password_get, opds_password_set: the sharing password in the desktop's keyring
void register_password_commands(Registry& registry);
void manage_password_state(App& app);
// The managed states the commands use; done once at start.
void manage_opds_states(App& app);
// Stops the relay tunnel and the server, waiting for the requests still running: at exit, before the
// application they answer through goes.
void stop_opds_services(App& app);

inline void register_opds_commands(Registry& registry) {
  register_server_commands(registry);
  register_tunnel_commands(registry);
  register_remote_commands(registry);
  register_password_commands(registry);
}

}  // namespace pln
