// Voice packages for tests and benchmarks: Debian's espeak-ng linked in, style files of known rows, and the
// stand-in model that make_voice_graph.py writes with Debian's ONNX tools.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace pln::testing {

// VERSION "1.0", espeak/espeak-ng and its data (Debian's), and voices/<name>.bin for each name, 510 rows
// whose row k holds k everywhere. The model is left to the caller.
void lay_voice_package(const std::filesystem::path& dir, const std::vector<std::string>& voices);

// The stand-in model (make_voice_graph.py's docstring says what it computes); with `expected`, the spectrum
// numpy gives for its dithered silence; with per_token > 0, that many samples of a tone per token id follow.
// Throws when Python or its ONNX module can't write it.
void write_voice_graph(const std::filesystem::path& model, const std::filesystem::path& expected = {},
                       int per_token = 0);

}  // namespace pln::testing
