// A helper server the program starts and later stops: spawned without a shell in a process group of its
// own, so a stop reaches whatever it started as well; its output discarded, its input the program's.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace pln {

// Starts `exe` with `argv` (argv[0] included) and this process's environment; answers its process id, or
// the system's text when it could not be started.
Result<std::uint32_t> spawn_server(const std::filesystem::path& exe, const std::vector<std::string>& argv);

enum class StopSignal { Terminate, Kill };
// Sends the signal to the process group the process leads, or to the process alone when it leads none;
// false when it could not be sent (the process is gone, or not ours to signal).
bool signal_server(std::uint32_t pid, StopSignal signal);

// For a child of this process: true once it has ended (and it is reaped then).
bool child_ended(std::uint32_t pid);

}  // namespace pln
