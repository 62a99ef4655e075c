/*
 * Starts a shell that runs a copy of sleep in the background, and returns once that copy is really
 * running. The shell leaves the grandchild's pid in a file; the constructor reads it, then watches
 * /proc. The destructor kills both and reaps the shell.
 */
#include "platform/testing/process_tree.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace pln::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

ProcessTree::ProcessTree(const std::string& grandchild_name) {
  fs::path program = dir_.path() / grandchild_name;
  fs::copy_file("/bin/sleep", program);
  fs::path pid_file = dir_.path() / "pid";
  // The pid is written under a temporary name and moved into place, so the reader never meets half
  // a number. The final wait keeps the shell alive as the parent.
  std::string script = "\"$0\" 60 & echo $! > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"; wait";
  std::string program_arg = program.string(), pid_arg = pid_file.string();
  std::vector<char*> argv{const_cast<char*>("sh"), const_cast<char*>("-c"), script.data(),
                          program_arg.data(),      pid_arg.data(),          nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("cannot start sh");
  child_ = static_cast<std::uint32_t>(pid);
  for (int i = 0; i < 500; ++i) {
    if (!grandchild_ && fs::exists(pid_file)) std::ifstream(pid_file) >> grandchild_;
    if (grandchild_) {
      std::error_code ec;
      // Until its exec the new pid still shows the shell's program, so the link is compared until
      // it names the copy.
      if (fs::read_symlink("/proc/" + std::to_string(grandchild_) + "/exe", ec) == program) return;
    }
    std::this_thread::sleep_for(10ms);
  }
  if (grandchild_) ::kill(static_cast<pid_t>(grandchild_), SIGKILL);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  throw std::runtime_error("the grandchild did not start");
}

ProcessTree::~ProcessTree() {
  if (grandchild_) ::kill(static_cast<pid_t>(grandchild_), SIGKILL);
  ::kill(static_cast<pid_t>(child_), SIGKILL);
  ::waitpid(static_cast<pid_t>(child_), nullptr, 0);
}

}  // namespace pln::testing
