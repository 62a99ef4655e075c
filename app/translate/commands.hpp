// The commands of page translation and its saved history.
#pragma once
#include "core/commands.hpp"

namespace pln {

// translation_history_list, translation_history_stats, translation_history_total,
// translation_history_detail, clear_translation_history, clear_all_translation_history,
// edit_saved_translation
void register_history_commands(Registry& registry);

// translation_status, translation_prepare, translation_languages, open_translation_settings
void register_system_translator_commands(Registry& registry);

inline void register_translate_commands(Registry& registry) {
  register_history_commands(registry);
  register_system_translator_commands(registry);
}

}  // namespace pln
