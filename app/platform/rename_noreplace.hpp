// Moving a finished file into place without ever replacing what another writer put there meanwhile.
#pragma once
#include <filesystem>

#include "core/result.hpp"

namespace pln {

// Renames `from` to `to` atomically, failing (with the system's message) when `to` already exists.
Status rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace pln
