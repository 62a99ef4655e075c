// Model files: the item reader over the bytes, then the whole load (mapping, settings, every matrix
// checked) from a scratch file.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "engines/offline_mt/runner/marian.hpp"
#include "engines/offline_mt/runner/model_items.hpp"

namespace {

struct Scratch {
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("pagelin-fuzz-" + std::to_string(std::random_device{}()) + ".bin");
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Scratch scratch;
  auto items = pln::marian::read_model_items(std::as_bytes(std::span(data, size)));
  if (!items) return 0;
  std::ofstream(scratch.path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), std::streamsize(size));
  (void)pln::marian::open_model_weights(scratch.path);
  return 0;
}
