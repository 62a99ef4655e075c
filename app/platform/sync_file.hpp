// Flushing a file that another writer closed, so a rename that follows cannot expose half of it after a
// crash.
#pragma once
#include <cstdio>
#include <filesystem>

#include "core/result.hpp"

namespace pln {

// fsync of the file's data (never through a link); the system's text on failure.
Status sync_file(const std::filesystem::path& path);
// Flushes a stdio stream and fsyncs its file; the system's text on failure.
Status sync_stream(std::FILE* stream);

}  // namespace pln
