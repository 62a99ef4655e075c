// The narrator's and the music player's commands.
#pragma once
#include "core/app.hpp"

namespace pln {

void manage_media_states(App& app);
void register_speech_commands(Registry& registry);  // tts_*, kokoro_*

inline void register_media_commands(Registry& registry) { register_speech_commands(registry); }

}  // namespace pln
