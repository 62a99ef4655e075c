#include "pages/commands.hpp"

namespace pln {

void register_pages_commands(Registry&) {}

}  // namespace pln
