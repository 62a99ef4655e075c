// The command surface of the whole program: every area's commands in one registry.
#pragma once
#include "core/app.hpp"

namespace pln {

// Registers all commands of every area (what is not built yet answers so).
void register_all_commands(Registry& registry);

// The shell's own commands.
void register_shell_commands(Registry& registry);
// Keep-awake, resource statistics and the Discord presence.
void register_system_commands(Registry& registry);

// Opens the folder in the file manager; "Not a folder." for anything else, bundle-like names included.
Status open_folder(std::string_view path);
void register_pending_commands(Registry& registry);

}  // namespace pln
