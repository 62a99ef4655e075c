// Folders only this user can reach, for files that must not be read by others while they wait (pages
// packed for sending): under $XDG_RUNTIME_DIR when it is sound, else a fresh one made by mkdtemp.
#pragma once
#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace pln {

// `<runtime dir>/<base>/<leaf>`, 0700, new; the base is refused when it is a link, not a folder or not
// this user's (a fresh mkdtemp folder under the temporary folder is made instead). The system's text on
// failure.
Result<std::filesystem::path> make_private_folder(std::string_view base, std::string_view leaf);

}  // namespace pln
