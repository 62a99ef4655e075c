// The speech plugin ("plugin:speech|voices", "plugin:speech|speak"): the system's voices for the narrator,
// the list as [{name, lang, default}] and one text as WAV bytes (a byte answer).
#pragma once
#include <string_view>

#include "core/args.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace pln {

inline bool is_speech_plugin_command(std::string_view name) { return name.starts_with("plugin:speech|"); }

// Slow (the voice data is read, the text spoken): runs on a worker.
Result<Json> call_speech_plugin(std::string_view name, const Args& args);

}  // namespace pln
