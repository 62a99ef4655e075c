// The speech server's and the voice package's commands; the audio goes back as a byte answer.
#include <nlohmann/json.hpp>

#include "media/commands.hpp"
#include "media/kokoro.hpp"
#include "media/music_library.hpp"
#include "media/music_stream.hpp"
#include "media/tts.hpp"
#include "media/youtube.hpp"

namespace pln {
namespace {

// Every command that works on the package folder goes through here, so a machine without a local
// data folder answers them all with this one sentence.
Result<std::filesystem::path> package_folder(App& app) {
  const auto& data = app.folders().local_data;
  if (!data) return fail("The local data folder could not be found.");
  return kokoro_dir(*data);
}

// Hands out a plain reference, so commands running at the same time work on one KokoroState and no
// lock is held here for the length of a synthesis.
KokoroState& kokoro(App& app) { return app.state<KokoroState>().unlocked(); }

}  // namespace

// kokoro() finds its state by type, so KokoroState has to be managed here before a command that
// uses it runs.
void manage_media_states(App& app) {
  app.manage<KokoroState>("Kokoro");
  app.manage<MusicRoots>("MusicRoots");
  app.manage<PlayerServer>("PlayerServer");
  app.manage<MusicStream>("MusicStream");
}

// TRY ends a command with the first error it meets, so arguments are reported in the order they
// are read.
void register_speech_commands(Registry& r) {
  r.add("tts_voices", Shape::Async, [](Call& c) -> Result<Json> {
    auto url = TRY(c.args.string("url"));
    return Json(TRY(tts_voices({url})));
  });
  r.add("tts_speak", Shape::Async, [](Call& c) -> Result<Json> {
    SpeechServerCall call{TRY(c.args.string("url"))};
    SpeechText text;
    text.model = TRY(c.args.string("model"));
    text.voice = TRY(c.args.string("voice"));
    text.text = TRY(c.args.string("text"));
    text.speed = TRY(c.args.number("speed"));
    return byte_answer(TRY(tts_speak(call, text)));
  });
  r.add("kokoro_status", Shape::Sync,
        [](Call& c) -> Result<Json> { return to_json(read_kokoro_status(TRY(package_folder(c.app)))); });
  r.add("kokoro_remove", Shape::Sync, [](Call& c) -> Result<Json> {
    return to_json(TRY(remove_kokoro_package(kokoro(c.app), TRY(package_folder(c.app)))));
  });
  // Registered all the same, so a caller gets a sentence to show; it reads no argument and leaves
  // the folder alone.
  r.add("kokoro_install", Shape::Async,
        [](Call&) -> Result<Json> { return fail("Kokoro voices aren't available on this system yet."); });
  r.add("kokoro_speak", Shape::Async, [](Call& c) -> Result<Json> {
    auto text = TRY(c.args.string("text"));
    auto voice = TRY(c.args.string("voice"));
    auto speed = TRY(c.args.number("speed"));
    auto folder = TRY(package_folder(c.app));
    // The speed is passed on unchecked: synthesis holds it to 0.5 to 2.0, so 3.0 runs as 2.0.
    return byte_answer(TRY(kokoro_synthesize(kokoro(c.app), folder, text, voice, static_cast<float>(speed))));
  });
}

}  // namespace pln
