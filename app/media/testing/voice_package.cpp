/*
 * Builds the voice package's folder on disk and runs the Python script that writes its model. Both
 * throw on failure instead of returning a Result, which ends a test's setup at once.
 */
#include "media/testing/voice_package.hpp"

#include <bit>
#include <cstdint>
#include <fstream>
#include <stdexcept>

#include "core/bytes.hpp"
#include "platform/piped_child.hpp"

namespace pln::testing {

namespace fs = std::filesystem;

namespace {

void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

void lay_voice_package(const fs::path& dir, const std::vector<std::string>& voices) {
  write(dir / "VERSION", "1.0\n");
  fs::create_directories(dir / "espeak");
  fs::create_symlink("/usr/bin/espeak-ng", dir / "espeak" / "espeak-ng");
  // The first data folder that exists is linked; with neither, the package has no data link.
  for (const char* data : {"/usr/lib/x86_64-linux-gnu/espeak-ng-data", "/usr/share/espeak-ng-data"})
    if (fs::exists(data)) {
      fs::create_symlink(data, dir / "espeak" / "espeak-ng-data");
      break;
    }
  std::string rows;
  // Little-endian floats, 256 to a row of 1024 bytes: row 3 starts at byte 3072, and the file is
  // 522,240 bytes.
  for (int k = 0; k < 510; ++k)
    for (int i = 0; i < 256; ++i) append_le32(rows, std::bit_cast<std::uint32_t>(static_cast<float>(k)));
  for (const auto& v : voices) write(dir / "voices" / (v + ".bin"), rows);
}

void write_voice_graph(const fs::path& model, const fs::path& expected, int per_token) {
  PipedChild py;
  py.exe = "/usr/bin/python3";
  py.args = {PAGELIN_VOICE_GRAPH_SCRIPT};
  if (per_token > 0) py.args.insert(py.args.end(), {"--per-token", std::to_string(per_token)});
  py.args.push_back(model.string());
  if (!expected.empty()) py.args.push_back(expected.string());
  py.limit = std::chrono::seconds(120);
  auto done = run_piped_child(py);
  // The file is checked too, since a child that ran to its end may still have written nothing.
  if (!done || !fs::exists(model))
    throw std::runtime_error("make_voice_graph.py wrote no model (is Debian's python3-onnx installed?)" +
                             (done ? std::string() : ": " + done.error().text));
}

}  // namespace pln::testing
