// One ZIP archive held open for reading: its central directory is read once, then entries are read by
// position, whole (decompressed and CRC-checked), as a bounded prefix, or raw for copying unchanged.
// Errors are the system's or the ZIP reader's own text.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "archive/zip_writer.hpp"
#include "core/result.hpp"

namespace pln {

class ZipArchive {
 public:
  static Result<ZipArchive> open(const std::filesystem::path& path);
  ZipArchive(ZipArchive&&) noexcept;
  ZipArchive& operator=(ZipArchive&&) noexcept;
  ~ZipArchive();

  std::uint64_t size() const;  // entries in the central directory
  // The entry's name as the page listing decodes it (UTF-8 flag, else CP437); none past the end.
  std::optional<std::string> name(std::uint64_t index) const;
  // The whole entry, decompressed and checked against its CRC-32.
  Result<std::string> read(std::uint64_t index) const;
  // At most `cap` bytes from the start of the decompressed entry.
  Result<std::string> read_prefix(std::uint64_t index, std::uint64_t cap) const;
  // The entry as stored, for ZipWriter::add_raw; a WinZip AES entry stays encrypted, with method 99 and its
  // 0x9901 field. Other encrypted entries are refused.
  Result<RawZipEntry> raw(std::uint64_t index) const;

  struct Handle;

 private:
  explicit ZipArchive(std::unique_ptr<Handle> h);
  std::unique_ptr<Handle> h_;
};

}  // namespace pln
