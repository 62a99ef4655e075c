// The ZIP road: the page road over a file (listing, reading by index with the name check, counting) and
// the streaming road's ZIP reader over memory, every method included.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "archive/archive.hpp"
#include "archive/entry_reader.hpp"
#include "archive/zip_names.hpp"

namespace {

// The page road reads files: each input is written to one scratch file, removed at exit.
struct Scratch {
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("pagelin-fuzz-" + std::to_string(std::random_device{}()) + ".cbz");
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
};

const std::filesystem::path& scratch() {
  static const Scratch s;
  return s.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto reader = pln::open_entry_reader_in_memory(bytes, pln::ArchiveKind::Zip)) {
    pln::EntryHeader h;
    while (reader->next(h) == pln::WalkStep::Entry)
      if (h.readable) reader->read();
  }
  {
    std::ofstream out(scratch(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  for (const auto& e : pln::zip_page_entries(scratch())) pln::read_zip_page(scratch(), e.index, e.name);
  pln::zip_entry_count(scratch());
  pln::zip_entry_names(scratch());
  return 0;
}
