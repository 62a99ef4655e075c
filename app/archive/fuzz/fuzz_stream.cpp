// The streaming road: the first byte picks the archive kind, the rest is the archive, walked the way the
// listing and the extraction walk it.
#include <cstdint>
#include <string>

#include "archive/archive.hpp"
#include "archive/entry_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using pln::ArchiveKind;
  static constexpr ArchiveKind kKinds[] = {
      ArchiveKind::Rar,      ArchiveKind::SevenZip, ArchiveKind::Tar,     ArchiveKind::TarGzip,
      ArchiveKind::TarBzip2, ArchiveKind::TarXz,    ArchiveKind::TarZstd, ArchiveKind::TarCompress,
      ArchiveKind::TarLzma,  ArchiveKind::TarLzip,  ArchiveKind::Lha,     ArchiveKind::Cab,
      ArchiveKind::Iso,      ArchiveKind::Cpio,     ArchiveKind::Xar,     ArchiveKind::Zip,
  };
  if (size < 1) return 0;
  ArchiveKind kind = kKinds[data[0] % std::size(kKinds)];
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  auto reader = pln::open_entry_reader_in_memory(bytes, kind);
  if (!reader) return 0;
  pln::EntryHeader h;
  while (reader->next(h) == pln::WalkStep::Entry) {
    if (h.readable && pln::is_image_name(h.name)) {
      if (!reader->read()) break;
    } else if (!reader->skip()) {
      break;
    }
    pln::page_name(h.name);
  }
  return 0;
}
