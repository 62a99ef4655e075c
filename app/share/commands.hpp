// The Share area's commands: share_start, share_stop, share_status, share_set_roots.
#pragma once
#include "core/commands.hpp"

namespace pln {

class App;

void register_share_commands(Registry& registry);
void manage_share_state(App& app);
// Stops a running Share: at exit, before the application its handlers answer through goes.
void stop_share_services(App& app);

}  // namespace pln
