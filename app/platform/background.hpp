// Threads named for debuggers and process lists and never fatal to the process: fire-and-forget ones, and
// ones their owner joins.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace pln {

// Starts fn on a detached thread called `name`. What fn lets escape is logged with the thread's name
// instead of terminating the program. False (and logged) when the thread could not be started.
bool spawn_background(std::string name, std::function<void()> fn);
// The same on a thread for its owner to join; none when it could not be started.
std::optional<std::jthread> spawn_joinable(std::string name, std::function<void()> fn);

}  // namespace pln
