/*
 * Runs a real avahi-daemon as a child process for tests, limited to the loopback interface.
 * Construction checks the namespace, creates the bus, writes the configuration and returns only
 * once the daemon's log reports a complete startup. Stopping ends the child, waits for it and
 * clears its runtime folder; a restart does that and spawns again with the same bus and
 * configuration.
 */
#include "platform/testing/fake_avahi.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "platform/testing/network_namespace.hpp"

extern char** environ;

namespace pln::testing {

namespace fs = std::filesystem;

AvahiDaemon::AvahiDaemon() {
  // The private /run matters because stop deletes /run/avahi-daemon, which would otherwise be the
  // machine's own.
  if (!current_namespace_network() || !namespace_has_private_run())
    throw std::runtime_error("avahi-daemon runs only in a network namespace with a private /run");
  bus_ = std::make_unique<FakeBus>(BusKind::System);
  std::ofstream(dir_.path() / "avahi.conf") << "[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=lo\n"
                                               "enable-dbus=yes\nratelimit-interval-usec=0\n"
                                               "[wide-area]\nenable-wide-area=no\n"
                                               "[publish]\npublish-hinfo=no\npublish-workstation=no\n";
  spawn();
}

AvahiDaemon::~AvahiDaemon() { stop(); }

void AvahiDaemon::spawn() {
  const fs::path log = dir_.path() / "avahi.log";
  const std::string conf = (dir_.path() / "avahi.conf").string();
  std::vector<char*> argv{const_cast<char*>("avahi-daemon"),
                          const_cast<char*>("--no-drop-root"),
                          const_cast<char*>("--no-chroot"),
                          const_cast<char*>("--no-rlimits"),
                          const_cast<char*>("-f"),
                          const_cast<char*>(conf.c_str()),
                          nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Emptied at each start, or a restart would find the previous run's completion line and return
  // too early.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Comes after the open, so that error output lands in the same log.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, "avahi-daemon", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start avahi-daemon");
  pid_ = pid;
  // Up once it has probed its host name; the limit only catches a daemon that never comes up.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    // Reads the whole log again every 20 ms, so a line caught half written is complete on a later
    // pass.
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.find("Server startup complete") != std::string::npos) return;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_ || std::chrono::steady_clock::now() > deadline) {
      stop();
      throw std::runtime_error("avahi-daemon did not come up: " + text);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void AvahiDaemon::stop() {
  // pid_ is -1 before a spawn and after a stop, so a repeated call does nothing.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
  // Its pid file would make the next one think it still runs.
  std::error_code ec;
  fs::remove_all("/run/avahi-daemon", ec);
}

void AvahiDaemon::restart() {
  stop();
  spawn();
}

}  // namespace pln::testing
