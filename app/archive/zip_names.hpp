// The entry names of a ZIP archive's central directory, in stored order, without reading any entry.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct zip_source;

namespace pln {

// Names are UTF-8 when the entry says so (invalid bytes replaced), else decoded from code page 437.
// None when the file cannot be opened or is not a readable ZIP archive.
std::optional<std::vector<std::string>> zip_entry_names(const std::filesystem::path& archive);

// A libzip source over the archive in which entries flagged UTF-8 whose names are not UTF-8 read as
// unflagged (code page 437) entries; null when the archive has no such entry or cannot be read.
zip_source* zip_source_with_cp437_names(const std::filesystem::path& archive);

}  // namespace pln
