// What a ZIP archive's central directory holds, read without reading any entry: the entry names in
// stored order, and the flags and extra fields libzip keeps to itself.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct zip_source;

namespace pln {

// Names are UTF-8 when the entry says so (invalid bytes replaced), else decoded from code page 437.
// None when the file cannot be opened or is not a readable ZIP archive.
std::optional<std::vector<std::string>> zip_entry_names(const std::filesystem::path& archive);

struct ZipCentralFields {
  std::uint16_t flags = 0;  // general purpose bits
  std::string extra;        // the extra field block as stored
};
// The central record at `index` in stored order; none when the directory cannot be read.
std::optional<ZipCentralFields> zip_central_fields(const std::filesystem::path& archive, std::uint64_t index);
// The field with this id in an extra field block, its four header bytes included.
std::optional<std::string> zip_extra_field(std::string_view extra, std::uint16_t id);

// A libzip source over the archive in which entries flagged UTF-8 whose names are not UTF-8 read as
// unflagged (code page 437) entries; null when the archive has no such entry or cannot be read.
zip_source* zip_source_with_cp437_names(const std::filesystem::path& archive);

}  // namespace pln
