// The multi-format reader behind the streaming road: it walks an archive's entries from the start, one
// header at a time. ZIP archives are walked through the ZIP reader (every method this program decodes),
// every other kind through libarchive opened with only the formats of that kind.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "archive/archive.hpp"

namespace pln {

struct EntryHeader {
  std::string name;
  // A regular file whose data can be asked for: not a folder, link or device, not encrypted, of a
  // method this program decodes and not claiming more than kMaxEntryBytes.
  bool readable = false;
  bool folder = false;                // a folder entry (never readable)
  bool executable = false;            // a regular file stored with an execute permission bit
  std::optional<std::uint64_t> size;  // the unpacked size the header declares, when it declares one
  // A regular file whose data can be streamed with read_to, whatever its size (readable ones included).
  bool regular = false;
  std::optional<std::string> link;  // a symbolic link's target as stored
};

enum class WalkStep { Entry, End, Error };

class EntryReader {
 public:
  virtual ~EntryReader() = default;
  virtual WalkStep next(EntryHeader& header) = 0;
  // The whole data of the current entry (only for readable entries); absent on any error or once the
  // walk's budget would be passed.
  virtual std::optional<std::string> read() = 0;
  // Hands the current entry's data to `sink` piece by piece (regular entries); false on any error, when the
  // sink refuses a piece or once the walk's budget would be passed.
  virtual bool read_to(const std::function<bool(std::string_view)>& sink) {
    auto whole = read();
    return whole && sink(*whole);
  }
  // Passes over the current entry's data; false when that fails or would pass the budget.
  virtual bool skip() = 0;
};

// A walk that only lists names reads no data: a 7z archive then passes entries over without unpacking them.
enum class WalkPurpose { Read, List };

// Null when the kind has no reader here or the file does not open as that kind. What the walk decompresses
// is counted in `budget` (ZIP entries, each read on its own, are not), which must outlive the reader; none:
// a budget of the reader's own.
std::unique_ptr<EntryReader> open_entry_reader(const std::filesystem::path& path, ArchiveKind kind,
                                               ReadBudget* budget = nullptr, WalkPurpose purpose = WalkPurpose::Read);
// The same over bytes in memory, which must outlive the reader (fuzzing and tests).
std::unique_ptr<EntryReader> open_entry_reader_in_memory(std::string_view bytes, ArchiveKind kind);

// ---- pieces of the ZIP reader ----
std::unique_ptr<EntryReader> open_zip_entry_reader(const std::filesystem::path& path);
std::unique_ptr<EntryReader> open_zip_entry_reader_in_memory(std::string_view bytes);

// ZIP compression methods that are decoded from the raw entry data (the reader decodes stored and
// Deflate itself). Absent on any error or when the output is not exactly `size` bytes; the caller checks
// the output against `crc`, which some decoders need too.
bool zip_method_decodable(std::uint16_t method);
std::optional<std::string> decode_zip_method(std::uint16_t method, std::string_view raw, std::uint64_t size,
                                             std::uint32_t crc);

}  // namespace pln
