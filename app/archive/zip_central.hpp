// The central directory of a ZIP archive read straight from the file, for what libzip does not tell:
// where each record and each entry's local header lie.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/read_file.hpp"

namespace pln {

struct ZipCentralRecord {
  std::uint64_t at = 0;  // offset of the record in the file
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint64_t comp_size = 0;
  std::uint64_t size = 0;
  std::uint64_t local_offset = 0;  // of the entry's local header, from the ZIP64 field when there is one
  std::string name;                // the stored bytes
  std::string extra;               // the central record's extra fields, as stored
};

// The records in stored order, up to the first that does not parse; none when the end record or the
// directory cannot be read.
std::optional<std::vector<ZipCentralRecord>> read_central_directory(int fd, std::uint64_t file_size);

}  // namespace pln
