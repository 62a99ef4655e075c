// The narrator's and the music player's commands.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "core/scheme.hpp"

namespace pln {

void manage_media_states(App& app);
void register_speech_commands(Registry& registry);  // tts_*, kokoro_*
void register_music_commands(Registry& registry);   // music_*, youtube_*

inline void register_media_commands(Registry& registry) {
  register_speech_commands(registry);
  register_music_commands(registry);
}

// The music folders as they stand (none when their lock is poisoned).
std::optional<std::vector<std::string>> music_roots(App& app);
// The music: scheme's answer with the current music folders.
SchemeResponse answer_music_request(App& app, const SchemeRequest& request);
// Where the window's media elements load music from: the scheme's answers over loopback HTTP.
Result<std::string> music_stream_url(App& app);

}  // namespace pln
