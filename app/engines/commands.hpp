// The translation engines' commands and session state.
#pragma once
#include "core/app.hpp"
#include "core/commands.hpp"

namespace pln {

// The offline translator's store root, "offline-mt" in the local data folder, for the session.
void init_offline_mt_dir(App& app);
void register_offline_mt_commands(Registry& registry);  // offline_mt_status, _languages, _install, _remove

inline void register_engines_commands(Registry& registry) { register_offline_mt_commands(registry); }

}  // namespace pln
