#include "library/commands.hpp"

namespace pln {

void register_scan_commands(Registry&) {}

}  // namespace pln
