// The text recognition area's commands.
#pragma once
#include "core/commands.hpp"

namespace pln {

void register_ocr_commands(Registry& registry);  // ocr_page

}  // namespace pln
