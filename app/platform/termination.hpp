// The desktop session or the user asking the program to end (SIGTERM at logout, SIGINT, SIGHUP).
#pragma once
#include <functional>

namespace pln {

// From now on such a request runs `request` on the default main loop instead of killing the process,
// so the program ends through its own exit path.
void on_termination_request(const std::function<void()>& request);

}  // namespace pln
