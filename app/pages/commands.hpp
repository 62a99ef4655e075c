// The pages area's commands: the reader and the thumbnail cache.
#pragma once
#include "core/commands.hpp"

namespace pln {

void register_pages_commands(Registry& registry);

}  // namespace pln
