// The desktop's trash (the freedesktop Trash through GIO): deleted things stay restorable by the user.
#pragma once
#include <filesystem>

#include "core/result.hpp"

namespace pln {

// Moves a file or folder to the trash of its file system. A symbolic link is moved itself, never what
// it points to. Fails with the system's reason (no sentence of ours around it).
Status move_to_trash(const std::filesystem::path& path);

}  // namespace pln
