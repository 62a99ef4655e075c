// The account area's commands: device_id, secret_set, secret_get, secret_delete.
#pragma once
#include "core/commands.hpp"

namespace pln {

class App;

void register_account_commands(Registry& registry);
void manage_account_state(App& app);

}  // namespace pln
