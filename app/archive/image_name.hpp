// What an archive entry's or a file's name says it is: a page image, or the cover page our own volumes
// carry first.
#pragma once
#include <string_view>

namespace pln {

// The cover page placed first in a volume as "!0000_cover_<tag>.<ext>"; it never forms a chapter of its own.
inline constexpr std::string_view kCoverEntryPrefix = "!0000_cover";

// The whole name ends with "." and one of the image extensions, in any ASCII letter case.
bool is_image_name(std::string_view name);

}  // namespace pln
