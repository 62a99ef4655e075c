// Writes that never leave half a file: a temporary file beside the target, flushed, then renamed over it.
#pragma once
#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace pln {

Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes);

// The source file's bytes, streamed (never held in memory), written the same way.
Status copy_file_atomic(const std::filesystem::path& source, const std::filesystem::path& target);

// Whether a file name is that of write_file_atomic's temporary file, which only a kill leaves behind.
bool is_atomic_temp_name(std::string_view name);

}  // namespace pln
