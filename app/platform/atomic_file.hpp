// Writes that never leave half a file: a temporary file beside the target, flushed, then renamed over it.
#pragma once
#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace pln {

Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes);

// Waits until the file's data is on disk; the error is the system's message.
Status flush_file(const std::filesystem::path& file);
// Best effort: makes a rename inside the folder durable.
void flush_folder(const std::filesystem::path& folder);

}  // namespace pln
