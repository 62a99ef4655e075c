// Moving a finished file or folder into place without ever replacing what another writer put there
// meanwhile, or swapping two in one step so that neither name is ever missing.
#pragma once
#include <filesystem>
#include <system_error>

#include "core/result.hpp"

namespace pln {

// Renames `from` to `to` atomically, failing (with the system's message) when `to` already exists.
Status rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// The same, answering the system's error code (EEXIST for a taken name, EXDEV across file systems) so a
// caller can choose what to do about it; empty on success.
std::error_code rename_no_replace_code(const std::filesystem::path& from, const std::filesystem::path& to);

// The same, then the folders of both names synced, so the move is on the disk when it returns.
Status rename_no_replace_synced(const std::filesystem::path& from, const std::filesystem::path& to);

// Exchanges what the two names hold (both must exist) atomically; the system's message on failure.
Status exchange_names(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace pln
