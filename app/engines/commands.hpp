// The translation engines' commands and session state: the offline translator's models, the language
// model's server and Learn lookups, and the series translation context.
#pragma once
#include "core/app.hpp"
#include "core/commands.hpp"

namespace pln {

// The offline translator's session states: its store in the local data folder, catalogue and installs,
// the worker that holds the models, and the names it learnt.
void manage_offline_mt(App& app);
// At start: what model installs a kill cut short left in the store.
void sweep_offline_mt(const App& app);
void register_offline_mt_commands(Registry& registry);  // offline_mt_status, _languages, _install, _remove
// llm_models, learn_lookup, learn_translation_context
void register_llm_commands(Registry& registry);
// translation_context, save_translation_context, clear_translation_context, resolve_translation_suggestion
void register_context_commands(Registry& registry);
void register_page_translation_commands(Registry& registry);  // translate_page

inline void register_engine_commands(Registry& registry) {
  register_offline_mt_commands(registry);
  register_llm_commands(registry);
  register_context_commands(registry);
  register_page_translation_commands(registry);
}

}  // namespace pln
