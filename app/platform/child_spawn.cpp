/*
 * Starts child processes with posix_spawn and supplies what surrounds that: pipes, the
 * environment, argument arrays, writing and reaping. A caller passes the child's pipe ends in
 * ChildFds, talks through its own ends, and finally reaps the process id, without which a zombie
 * stays behind.
 */
#include "platform/child_spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pthread.h>

#include <cerrno>
#include <cstring>
#include <string_view>

extern char** environ;

namespace pln {

std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& set) {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    bool replaced = false;
    // The equals sign keeps a name from matching a longer one: setting LANG replaces LANG=C and
    // leaves LANGUAGE=de.
    for (const auto& [k, v] : set) replaced |= entry.starts_with(k + "=");
    if (!replaced) out.emplace_back(entry);
  }
  for (const auto& [k, v] : set) out.push_back(k + "=" + v);
  return out;
}

std::vector<char*> exec_pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

std::expected<Pipe, std::string> make_pipe() {
  int fds[2];
  // Close-on-exec is set in the same call, so a child started meanwhile by another thread cannot
  // inherit an end and hold the pipe open.
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(std::string(std::strerror(errno)));
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

std::expected<pid_t, std::string> spawn_child(const std::filesystem::path& exe, const std::vector<std::string>& args,
                                              const std::vector<std::pair<std::string, std::string>>& env_set,
                                              ChildFds fds, bool own_group) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Copies made by dup2 do not carry close-on-exec, so the child keeps its standard descriptors
  // while the originals close.
  posix_spawn_file_actions_adddup2(&actions, fds.in, 0);
  posix_spawn_file_actions_adddup2(&actions, fds.out, 1);
  if (fds.err >= 0)
    posix_spawn_file_actions_adddup2(&actions, fds.err, 2);
  else
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  if (own_group) {
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 means that the child's own process id becomes its group's id.
    posix_spawnattr_setpgroup(&attr, 0);
  }
  std::vector<std::string> argv{exe.filename().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> envp = environment_with(env_set);
  // These arrays point into argv and envp, which must stay unchanged until posix_spawn returns.
  auto argv_p = exec_pointers(argv), envp_p = exec_pointers(envp);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, exe.c_str(), &actions, &attr, argv_p.data(), envp_p.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number itself rather than setting errno.
  if (rc != 0) return std::unexpected(std::string(std::strerror(rc)));
  return pid;
}

void reap_child(pid_t pid, bool kill_it) {
  if (kill_it) ::kill(pid, SIGKILL);
  int status = 0;
  // A signal can interrupt the wait before the child has ended, so it is repeated.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// The signal is blocked on this thread for the write, and one it raised is taken back.
ssize_t write_no_sigpipe(int fd, const char* data, std::size_t size) {
  sigset_t pipe_only, old;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old);
  ssize_t w = ::write(fd, data, size);
  // Kept for the caller, as the loop below ends with sigtimedwait setting errno.
  int saved = errno;
  if (w < 0 && errno == EPIPE) {
    timespec zero{0, 0};
    // The raised signal is pending on this thread and must be taken before the old mask returns,
    // or unblocking would deliver it.
    while (sigtimedwait(&pipe_only, nullptr, &zero) > 0) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = saved;
  return w;
}

}  // namespace pln
