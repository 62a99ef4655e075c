// The text rules of the catalogue: XML escaping, link segments, the natural order of page names, volume
// numbers read from file names and the MIME type of a book file.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/natural_order.hpp"

namespace pln {

// The five XML-special characters as entities; characters XML 1.0 forbids (C0 controls but tab, LF and
// CR; U+FFFE, U+FFFF) become U+FFFD, since one of them would make the whole feed unreadable.
std::string feed_escape(std::string_view text);

// The number after a "vol" or "volume" that starts a word of the file stem ("Blue Sky Vol. 3" gives 3).
std::optional<std::uint32_t> volume_number_of(const std::filesystem::path& path);

std::string book_mime_type(const std::filesystem::path& path);
// The same from the lower-cased extension.
std::string_view book_mime_type_of(std::string_view extension);

}  // namespace pln
