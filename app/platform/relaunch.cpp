/*
 * Builds a null-terminated argument array over the caller's strings and spawns the program as
 * leader of a new session.
 */
#include "platform/relaunch.hpp"

#include <spawn.h>

#include <fmt/format.h>
#include <cstring>

extern char** environ;

namespace pln {

namespace fs = std::filesystem;

Status spawn_detached(const fs::path& exe, const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, exe.c_str(), nullptr, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number itself instead of setting errno, so the text comes from
  // rc.
  if (rc != 0) return fail(fmt::format("Cannot start {}: {}", exe.string(), std::strerror(rc)));
  return {};
}

}  // namespace pln
