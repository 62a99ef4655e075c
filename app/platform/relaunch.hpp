// Starting the program again as a detached new process.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace pln {

// Starts `exe` with `argv` (argv[0] included) in a session of its own, with this process's environment,
// and does not wait for it.
Status spawn_detached(const std::filesystem::path& exe, const std::vector<std::string>& argv);

}  // namespace pln
