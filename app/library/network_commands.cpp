#include "library/commands.hpp"

namespace pln {

void register_network_commands(Registry&) {}

}  // namespace pln
