// The system voice of the narrator: 50 sentences through plugin:speech|speak in one process against
// `espeak-ng -w` started once per sentence, in the same run. Prints both times and their ratio.
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/commands.hpp"
#include "shell/speech_plugin.hpp"

namespace {

std::vector<std::string> sentences() {
  // Stepping by 3 through ten words visits eight different slots, so sentence 0 takes slots 0, 3,
  // 6, 9, 2, 5, 8, 1: "the were and waited lights tonight captain harbor." Sentence 10 is the same
  // again, so the 50 texts are ten different ones, five times each. Keep the words free of
  // apostrophes, because main() puts them between single quotes in a shell command.
  const char* words[] = {"the", "harbor", "lights", "were", "quiet", "tonight", "and", "the", "captain", "waited"};
  std::vector<std::string> out;
  for (int i = 0; i < 50; ++i) {
    std::string s;
    for (int w = 0; w < 8; ++w) s += std::string(w ? " " : "") + words[(i + w * 3) % 10];
    out.push_back(s + ".");
  }
  return out;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main() {
  const auto texts = sentences();
  const auto out = std::filesystem::temp_directory_path() / "pagelin-speech-bench.wav";
  // Warm both: the voice data read once from the disk cache.
  (void)pln::call_speech_plugin("plugin:speech|speak", pln::Args("plugin:speech|speak", {{"text", "warm"}}));
  (void)std::system(fmt::format("espeak-ng -w '{}' warm", out.string()).c_str());

  // The clock starts after the warm-up, so neither side pays for the first read of the voice data.
  auto t0 = std::chrono::steady_clock::now();
  std::size_t bytes = 0;
  for (const auto& text : texts) {
    pln::Json args = {{"text", text}, {"lang", "en-US"}, {"rate", 1.0}};
    auto wav = pln::call_speech_plugin("plugin:speech|speak", pln::Args("plugin:speech|speak", args));
    // An answer that carries no bytes counts as a failure too, otherwise a silent voice would look
    // fast.
    if (!wav || !pln::answer_bytes(*wav)) {
      std::fprintf(stderr, "speak failed: %s\n", wav ? "no bytes" : wav.error().c_str());
      return 1;
    }
    bytes += pln::answer_bytes(*wav)->size();
  }
  double ours = seconds_since(t0);

  t0 = std::chrono::steady_clock::now();
  // The time includes starting a shell and a process for each sentence. Every run writes to the
  // same WAV path, which is removed after the clock is read.
  for (const auto& text : texts)
    if (std::system(fmt::format("espeak-ng -v en-us -w '{}' '{}'", out.string(), text).c_str()) != 0) return 1;
  double peer = seconds_since(t0);
  std::filesystem::remove(out);

  std::printf("plugin:speech|speak, 50 sentences in one process: %.2f s (%zu bytes of WAV)\n", ours, bytes);
  std::printf("espeak-ng -w, one process per sentence:          %.2f s\n", peer);
  // Below 1 the plugin is faster: 0.5 s against 2.0 s prints 0.25. A ratio over the target is only
  // printed and leaves the exit code at 0.
  std::printf("ratio %.2f (target at most 1.0)\n", ours / peer);
  return 0;
}
