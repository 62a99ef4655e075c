// Writes that never leave half a file: a temporary file beside the target, flushed, then renamed over it.
#pragma once
#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace pln {

Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes);

// For files written by other means: flushes a finished file to the disk, then (replace_file) renames it
// over its target and flushes the folder. Errors are the system's sentence.
Status sync_file(const std::filesystem::path& path);
Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace pln
