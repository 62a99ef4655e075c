// How many bytes the calling user may still write on the file system that holds a path.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace pln {

// statvfs's blocks available to unprivileged users times its fragment size; the system's error text
// when the path cannot be examined.
Result<std::uint64_t> free_space_bytes(const std::string& path);

}  // namespace pln
