/*
 * Answers the two speech commands on the calling thread, turning the system's voices into a JSON
 * list and a text into WAV bytes, and fails for other names.
 */
#include "shell/speech_plugin.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/commands.hpp"
#include "platform/speech.hpp"

namespace pln {

Result<Json> call_speech_plugin(std::string_view name, const Args& args) {
  if (name == "plugin:speech|voices") {
    Json out = Json::array();
    for (const SystemVoice& v : TRY(system_voices()))
      out.push_back(Json{{"name", v.name}, {"lang", v.lang}, {"default", v.is_default}});
    return out;
  }
  if (name == "plugin:speech|speak") {
    SpeechRequest r;
    r.text = TRY(args.string("text"));
    // An absent voice or language is passed on as empty text and an absent rate as 1.0; only the
    // text is required.
    r.voice = TRY(args.opt_string("voice")).value_or("");
    r.lang = TRY(args.opt_string("lang")).value_or("");
    r.rate = TRY(args.opt_number("rate")).value_or(1.0);
    return byte_answer(TRY(speak_to_wav(r)));
  }
  return fail(fmt::format("Command {} not found", name));
}

}  // namespace pln
