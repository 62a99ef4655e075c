// The thumbnailer's pipeline on any file: the first byte picks the requested size, the rest is the file,
// whose own first bytes pick the family. Whatever it holds, the answer is a PNG or a failure.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "thumbnail/thumbnailer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr std::uint32_t kSizes[] = {1, 47, 48, 100, 256, 1024};
  // The archive roads read files: one per fuzzing process, rewritten for every input, removed at exit.
  struct Scratch {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("pagelin-fuzz-thumbnail-" + std::to_string(::getpid()));
    ~Scratch() {
      std::error_code ec;
      std::filesystem::remove(path, ec);
    }
  };
  static const Scratch scratch;
  const std::filesystem::path& file = scratch.path;
  if (size < 1) return 0;
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
  }
  auto png = pln::archive_thumbnail_png(file, kSizes[data[0] % std::size(kSizes)]);
  if (png && !png->starts_with("\x89PNG")) __builtin_trap();
  return 0;
}
