// What the program and the command-line host share at start: the managed state objects (in their
// fixed order), the command table, and the stores the setup hook initialises from the user's folders.
#pragma once
#include "core/app.hpp"

namespace pln {

// The per-user folders made private (0700) before anything is put in them; first of all.
void make_own_folders(const App& app);
void manage_states(App& app);
void init_stores(App& app);

// All of the above, in order (the folders first).
void prepare_app(App& app);

}  // namespace pln
