// The page editor's commands.
#pragma once
#include "core/commands.hpp"

namespace pln {

// page_edit_units, page_edit_info, page_trim_suggest
void register_unit_commands(Registry& registry);
// page_edit_history, undo_page_edit, discard_page_edit
void register_store_commands(Registry& registry);

// apply_page_edits
void register_apply_command(Registry& registry);
// volume_cover_info, cover_url_preview, cover_file_preview, set_volume_cover
void register_cover_commands(Registry& registry);

inline void register_page_edit_commands(Registry& registry) {
  register_unit_commands(registry);
  register_apply_command(registry);
  register_store_commands(registry);
  register_cover_commands(registry);
}

}  // namespace pln
