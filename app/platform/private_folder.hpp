// Folders only this user can reach: for files that must not be read by others while they wait (pages
// packed for sending), under $XDG_RUNTIME_DIR when it is sound, else a fresh one made by mkdtemp; and the
// program's own data, configuration and cache folders.
#pragma once
#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace pln {

// `<runtime dir>/<base>/<leaf>`, 0700, new; the base is refused when it is a link, not a folder or not
// this user's (a fresh mkdtemp folder under the temporary folder is made instead). The system's text on
// failure.
Result<std::filesystem::path> make_private_folder(std::string_view base, std::string_view leaf);

// One of the program's own folders (`<XDG base>/com.pagelin.desktop`): made 0700 when missing, with every
// missing folder above it 0700 too, as the XDG rules ask. When it exists already it is tightened to 0700
// if it is a folder of this user's (not a link); folders above it that exist are never changed. The
// system's text on failure.
Status make_own_folder(const std::filesystem::path& folder);

}  // namespace pln
