// The voice package's synthesis on ONNX Runtime with the stand-in model (600 samples per token id), against
// Debian's espeak-ng speaking the same text into a WAV file: seconds of audio per second of work, the first
// synthesis of a process (the engine started and the model made ready), and six syntheses at once, of which
// three wait for a slot.
//   pagelin_kokoro_bench DIR
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/testing/bench_report.hpp"
#include "media/kokoro.hpp"
#include "media/kokoro_text.hpp"
#include "media/testing/voice_package.hpp"
#include "platform/piped_child.hpp"

namespace fs = std::filesystem;
using namespace pln;

namespace {

const char* kSentence = "The rain had stopped by the time the train reached the coast, and the station was empty. ";

double audio_seconds(const std::string& wav) { return static_cast<double>(wav.size() - 44) / 2 / kKokoroSampleRate; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return bench::usage(argv[0], "DIR");
  const fs::path dir = argv[1], pkg = dir / "kokoro";
  fs::remove_all(dir);
  testing::lay_voice_package(pkg, {"af_bench"});
  testing::write_voice_graph(pkg / "model.onnx", {}, 600);
  std::string text;
  for (int i = 0; i < 8; ++i) text += kSentence;

  KokoroState state;
  std::string wav;
  bool ok = true;
  auto speak = [&](const std::string& t) {
    auto r = kokoro_synthesize(state, pkg, t, "af_bench", 1.0f);
    if (!r) {
      std::fprintf(stderr, "kokoro: %s\n", r.error().c_str());
      ok = false;
      return std::string();
    }
    return std::move(*r);
  };
  const double first = bench::seconds([&] { wav = speak(kSentence); });
  if (!ok) return 1;
  bench::report("first synthesis of the process (one sentence, engine start)", first);
  const double warm_one = bench::seconds([&] { wav = speak(kSentence); });
  bench::report("one sentence, warm", warm_one);
  const double warm = bench::seconds([&] { wav = speak(text); });
  if (!ok) return 1;
  const double audio = audio_seconds(wav);
  bench::report("eight sentences, warm", warm);
  std::printf("  %-58s %10.1f s/s\n", "audio per second of work", audio / warm);

  const double crowded = bench::seconds([&] {
    std::vector<std::jthread> runs;
    for (int i = 0; i < 6; ++i) runs.emplace_back([&] { speak(text); });
  });
  if (!ok) return 1;
  bench::report("six syntheses at once (three wait)", crowded);
  std::printf("  %-58s %10.1f s/s\n", "audio per second of work, six at once", 6 * audio / crowded);

  PipedChild espeak;
  espeak.exe = "/usr/bin/espeak-ng";
  espeak.args = {"-q", "-v", "en-us", "-w", (dir / "espeak.wav").string(), "--stdin"};
  espeak.input = text;
  espeak.limit = std::chrono::seconds(120);
  const double peer = bench::seconds([&] { ok = run_piped_child(espeak).has_value(); });
  if (!ok) return 1;
  bench::report("espeak-ng -w, the same eight sentences", peer);
  bench::ratio("eight sentences, warm, against espeak-ng speaking them", warm, peer, "<= 3.0");
  fs::remove_all(dir);
  return 0;
}
