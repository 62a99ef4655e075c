// Flushing a file that another writer closed, so a rename that follows cannot expose half of it after a
// crash.
#pragma once
#include <filesystem>

#include "core/result.hpp"

namespace pln {

// fsync of the file's data (never through a link); the system's text on failure.
Status sync_file(const std::filesystem::path& path);

}  // namespace pln
