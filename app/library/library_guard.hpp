// The library guard: commands that rewrite, move or delete act only on paths inside the library roots
// the back end knows (those last given to `watch_library`, or `--library` on the command line).
#pragma once
#include <filesystem>
#include <vector>

#include "core/app.hpp"

namespace pln {

// Whether `path` exists (a link counts as itself) and its canonical path lies strictly below the
// canonical path of one of `roots`, by whole components. A root itself is not inside.
bool inside_library(const std::vector<std::filesystem::path>& roots, const std::filesystem::path& path);

// The roots the back end knows now (none until they are given).
std::vector<std::filesystem::path> library_roots(App& app);
void set_library_roots(App& app, std::vector<std::filesystem::path> roots);

}  // namespace pln
