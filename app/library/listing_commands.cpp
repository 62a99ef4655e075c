#include "library/commands.hpp"

namespace pln {

void register_listing_commands(Registry&) {}

}  // namespace pln
