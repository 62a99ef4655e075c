// The commands of the translation engines: the language model's server and Learn lookups, and the
// series translation context.
#pragma once
#include "core/commands.hpp"

namespace pln {

// llm_models, learn_lookup, learn_translation_context
void register_llm_commands(Registry& registry);
// translation_context, save_translation_context, clear_translation_context, resolve_translation_suggestion
void register_context_commands(Registry& registry);

inline void register_engine_commands(Registry& registry) {
  register_llm_commands(registry);
  register_context_commands(registry);
}

}  // namespace pln
