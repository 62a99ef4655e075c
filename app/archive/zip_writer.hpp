// The program's one ZIP writer: entries stream out one at a time (stored or raw Deflate level 6, or copied
// raw from another archive, name bytes as they were), every entry dated 1980-01-01 00:00 with no extra
// fields but a copied AES entry's own; a name is flagged UTF-8 only when it is valid UTF-8 beyond ASCII. ZIP64 records
// are written only when the archive's offsets or entry count need them; no single entry may reach 4 GiB.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "platform/temp_file.hpp"

namespace pln {

enum class ZipMethod : std::uint16_t { Stored = 0, Deflate = 8 };

// An entry's data as it lies in an archive, ready to be copied without decompressing it.
struct RawZipEntry {
  std::string name;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;  // uncompressed
  std::string data;        // compressed bytes
  // Copied as they were: the encryption and compression-option flag bits, and extra fields the data
  // needs to be read (WinZip AES's 0x9901, which names the method inside), in both headers.
  std::uint16_t flags = 0;
  std::string extra;
};

// The entry compressed with raw Deflate level 6 ahead of writing (for add_raw), so that several entries
// can be compressed side by side.
Result<RawZipEntry> deflate_zip_entry(std::string name, std::string_view data);

class ZipWriter {
 public:
  // Creates or truncates the file; `exclusive` refuses one that exists. Errors are the system's message.
  static Result<ZipWriter> create(const std::filesystem::path& path, bool exclusive = false);
  // Fills a temporary file made for it.
  static Result<ZipWriter> into(const TempFile& temp);
  // Fills a file made for it, on the disk at finish as a created one is.
  static Result<ZipWriter> into(const NewFile& file);
  ZipWriter(ZipWriter&&) noexcept;
  ZipWriter& operator=(ZipWriter&&) noexcept;
  ~ZipWriter();

  // A whole entry in one call.
  Status add(std::string_view name, std::string_view data, ZipMethod method);
  // A folder entry; the name should end in "/".
  Status add_directory(std::string_view name);
  Status add_raw(const RawZipEntry& entry);

  // The same entry written in pieces: begin, any number of writes, end.
  Status begin(std::string_view name, ZipMethod method);
  Status write(std::string_view chunk);
  Status end();

  // Central directory and end records; then the file is flushed to the disk and closed. A temporary's
  // bytes are only handed to the system here: its own finish syncs them, once, as its mode asks.
  Status finish();

  struct State;

 private:
  explicit ZipWriter(std::unique_ptr<State> state);
  std::unique_ptr<State> s_;
};

// A stored archive laid out ahead of its data, so it can be sent without being written out: `heads[i]`
// goes before entry i's bytes and `tail` after the last entry's; `size` is the whole archive's. The
// bytes are those ZipWriter writes for the same stored entries.
struct StoredZipEntry {
  std::string name;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
};
struct StoredZipLayout {
  std::vector<std::string> heads;
  std::string tail;
  std::uint64_t size = 0;
};
Result<StoredZipLayout> stored_zip_layout(const std::vector<StoredZipEntry>& entries);

// The raw data of the entry at `index` of a ZIP archive, for ZipWriter::add_raw. None when the entry
// cannot be read or claims more than `cap` compressed bytes.
std::optional<RawZipEntry> read_raw_zip_entry(const std::filesystem::path& archive, std::uint64_t index,
                                              std::uint64_t cap);

// ---- Rewriting an archive without some of its entries ----

// What identifies an entry's stored data, for checking a copy against its source.
struct ZipEntryFacts {
  std::string name;  // read as the page listing reads it
  std::uint32_t crc = 0;
  std::uint64_t compressed = 0;
  friend bool operator==(const ZipEntryFacts&, const ZipEntryFacts&) = default;
};

// Every entry of a ZIP archive in directory order, folders included. Fails with the reader's sentence
// when the file cannot be opened or read as ZIP.
Result<std::vector<ZipEntryFacts>> zip_entry_facts(const std::filesystem::path& archive);
// The same for the archive open as `fd`: what is read is that file, whatever its name holds now.
Result<std::vector<ZipEntryFacts>> zip_entry_facts(int fd);

// ---- Reading a written archive back ----

// What one written entry must read back as.
struct WrittenEntry {
  std::string name;  // read as the page listing reads it
  // A raw copy: the CRC-32 of the stored bytes copied (stored_crc_of), the check of an entry this program
  // cannot decode (WinZip AES, an unknown method); without it such an entry only has to read to its end.
  std::optional<std::uint32_t> stored_crc;
};

std::uint32_t stored_crc_of(const RawZipEntry& entry);

// The written archive holds exactly `entries`, in order, and every one of them reads back: decoded and
// checked against its CRC-32 and size (streamed, never held whole for Stored and Deflate). The step that
// follows every rewrite before it is renamed into place; fails with the sentence naming what is wrong.
Status check_written_zip(const std::filesystem::path& written, const std::vector<WrittenEntry>& entries);
// The same for the file open as `fd`, named `shown` in the sentence.
Status check_written_zip(int fd, const std::filesystem::path& shown, const std::vector<WrittenEntry>& entries);

// Copies the entries of a ZIP archive into `out` in directory order without recompressing them, leaving
// out those whose name (read as the page listing reads it) is in `drop`; answers the names left out.
// An entry whose stored data exceeds `cap` bytes fails the copy.
Result<std::set<std::string>> copy_zip_entries(const std::filesystem::path& source, ZipWriter& out,
                                               const std::set<std::string>& drop, std::uint64_t cap);
Result<std::set<std::string>> copy_zip_entries(int fd, ZipWriter& out, const std::set<std::string>& drop,
                                               std::uint64_t cap);

}  // namespace pln
