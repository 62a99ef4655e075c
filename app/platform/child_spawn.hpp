// What the program's children started with pipes share: their environment, a write that never raises
// SIGPIPE, and the end of one.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/unique_fd.hpp"

namespace pln {

struct Pipe {
  UniqueFd read, write;
};
// A close-on-exec pipe, or the system's text.
std::expected<Pipe, std::string> make_pipe();

// The child's standard input, output and error (error < 0: /dev/null).
struct ChildFds {
  int in = -1, out = -1, err = -1;
};
// Starts `exe` without a shell (argv[0] its file name, then `args`) with this environment plus `env_set`, in a
// process group of its own when asked; its process id, or the system's text.
std::expected<pid_t, std::string> spawn_child(const std::filesystem::path& exe, const std::vector<std::string>& args,
                                              const std::vector<std::pair<std::string, std::string>>& env_set,
                                              ChildFds fds, bool own_group);

// This process's environment with `set` added or replacing what it names.
std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& set);
// The strings as a null-ended array for exec; valid while `strings` is.
std::vector<char*> exec_pointers(std::vector<std::string>& strings);
// A write to a pipe whose reader has gone fails with EPIPE instead of ending the program with SIGPIPE.
ssize_t write_no_sigpipe(int fd, const char* data, std::size_t size);
// Ends the child (killed first when asked) and reaps it.
void reap_child(pid_t pid, bool kill_it);

}  // namespace pln
