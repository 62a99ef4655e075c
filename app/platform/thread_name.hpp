// Names the calling thread so that it shows up under that name in debuggers and process lists.
#pragma once
#include <string_view>

namespace pln {

// Longer names are cut to what the system keeps (15 bytes).
void name_this_thread(std::string_view name);

}  // namespace pln
