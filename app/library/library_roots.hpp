// The library roots the back end knows: the roots last given to watch_library (every entry, watched or
// not), or those of `pagelin-cli … --library DIR`. Commands that rewrite or delete library files check
// their paths against them.
#pragma once
#include <filesystem>
#include <vector>

namespace pln {

void set_library_roots(std::vector<std::filesystem::path> roots);
std::vector<std::filesystem::path> library_roots();

// True when `path` lies strictly inside one of the known roots once every link on the way is resolved
// (the last component included); a path that does not exist yet is judged by its deepest existing
// folder. False for a root itself, an empty path, a NUL byte, or when no root is known.
bool inside_library(const std::filesystem::path& path);

// The same against an explicit folder: `path` resolved lies strictly inside `folder` resolved.
bool resolved_inside(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace pln
