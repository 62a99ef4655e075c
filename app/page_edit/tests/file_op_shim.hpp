// A file-operation shim for crash tests. While armed, the libc calls that change files (opening for
// writing, write, truncate, chmod, fsync, rename, link, unlink, mkdir, rmdir, remove; stdio's fopen for
// writing and fwrite too) are counted in this process, and the k-th one kills the process with SIGKILL
// or fails with ENOSPC before it happens. Unarmed it only passes calls on.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "core/result.hpp"

namespace pln::file_op_shim {

enum class Fault { Kill, NoSpace };

void arm(std::uint64_t k, Fault fault);
void disarm();

enum class Ended {
  NotReached,  // the work succeeded before operation k
  Succeeded,   // operation k failed, and the work still answered success
  Failed,      // operation k failed, and so did the work
  Killed,      // killed at operation k
  Broken,      // the work failed before operation k, or the child crashed
};

// Runs `action` once, just before the next rename whose target's last name is `name` (another program
// putting its own version there at the worst moment); unarmed by running.
void before_rename_to(std::string name, std::function<void()> action);
// The same before the next rename whose target's last name starts with `prefix`.
void before_rename_starting(std::string prefix, std::function<void()> action);
// The same before the next file or folder created whose last name starts with `prefix` (a temporary about
// to be made beside its target, an output folder).
void before_create(std::string prefix, std::function<void()> action);

// Runs `work` in a child process with the shim armed at operation k (1-based) and tells how it ended.
Ended run_armed(std::uint64_t k, Fault fault, const std::function<Status()>& work);

}  // namespace pln::file_op_shim
