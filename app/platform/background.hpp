// Fire-and-forget threads: named for debuggers and process lists, and never fatal to the process.
#pragma once
#include <functional>
#include <string>

namespace pln {

// Starts fn on a detached thread called `name`. What fn lets escape is logged with the thread's name
// instead of terminating the program. False (and logged) when the thread could not be started.
bool spawn_background(std::string name, std::function<void()> fn);

}  // namespace pln
