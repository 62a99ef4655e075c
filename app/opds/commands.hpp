// The OPDS area's commands.
#pragma once
#include "core/commands.hpp"

namespace pln {

class App;

// opds_start, opds_stop, opds_status, opds_qr, opds_clients
void register_server_commands(Registry& registry);
// opds_tunnel_start, opds_tunnel_stop, opds_tunnel_status
void register_tunnel_commands(Registry& registry);
// The managed state the commands use; done once at start.
void manage_opds_states(App& app);

inline void register_opds_commands(Registry& registry) {
  register_server_commands(registry);
  register_tunnel_commands(registry);
}

}  // namespace pln
