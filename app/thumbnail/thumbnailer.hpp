// The freedesktop thumbnailer that file managers run for CBZ and CBR files, as
// `pagelin-thumbnailer -s SIZE INPUT OUTPUT`: the archive family told by the file's first bytes (never by
// its name), the cover picked, rendered and written as a PNG under a temporary name renamed into place.
// It reads only the archive and writes only OUTPUT: no home folder, bus, display or network.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace pln {

enum class ArchiveFamily { Zip, Rar, SevenZip };

// From the file's first 7 bytes: "PK" is ZIP (EPUB and every other ZIP-based file too); "Rar!" 1A 07 then
// 00 (RAR 1.5 to 4) or 01 (RAR 5) is RAR. Fewer bytes or anything else: none.
std::optional<ArchiveFamily> archive_family(std::string_view head);

// The thumbnail of the archive at `path` as a PNG: RGBA when it keeps transparency, RGB otherwise.
Result<std::string> archive_thumbnail_png(const std::filesystem::path& path, std::uint32_t size);

struct ThumbnailerArgs {
  std::uint32_t size = 0;
  std::filesystem::path input;
  std::filesystem::path output;
};
// `-s SIZE INPUT OUTPUT`, INPUT a path or a file:// URI.
Result<ThumbnailerArgs> parse_thumbnailer_args(std::span<const std::string_view> args);
// A path or a local file:// URI (percent escapes decoded) as a path.
Result<std::filesystem::path> input_path(std::string_view text);

// The thumbnail written to the output; nothing is left at the output or beside it on failure.
Status write_archive_thumbnail(const ThumbnailerArgs& args);

}  // namespace pln
