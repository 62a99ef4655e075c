// What the program's children started with pipes share: their environment, a write that never raises
// SIGPIPE, and the end of one.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace pln {

// This process's environment with `set` added or replacing what it names.
std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& set);
// The strings as a null-ended array for exec; valid while `strings` is.
std::vector<char*> exec_pointers(std::vector<std::string>& strings);
// A write to a pipe whose reader has gone fails with EPIPE instead of ending the program with SIGPIPE.
ssize_t write_no_sigpipe(int fd, const char* data, std::size_t size);
// Ends the child (killed first when asked) and reaps it.
void reap_child(pid_t pid, bool kill_it);

}  // namespace pln
