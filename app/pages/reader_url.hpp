// Page URLs of the reader scheme: the one builder, the query they carry and how it is read back, and
// the MIME type of a page by its name.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pln {

inline constexpr std::string_view kReaderBase = "reader://localhost/";
// The value of "t" in thumbnail URLs and part of the series-thumbnail cache key.
inline constexpr std::uint64_t kThumbVersion = 2;

// reader://localhost/?p=<path>[&e=<page-edit epoch>]&c=<chapter>&pg=<page>; nothing is checked.
std::string reader_url(std::uint64_t epoch, std::string_view series_path, std::uint64_t chapter, std::uint64_t page);

struct ReaderQuery {
  std::string p;              // the encoded series path, as received
  std::uint64_t chapter = 0;  // "c"
  std::uint64_t page = 0;     // "pg"
  bool series_thumb = false;  // "t"
  bool page_thumb = false;    // "tp"
  std::string version;        // "v", part of the page-thumbnail key
  std::uint64_t epoch = 0;    // "e", part of the series-thumbnail key
  friend bool operator==(const ReaderQuery&, const ReaderQuery&) = default;
};

// Reads the query after the first "?": values stand as written (no percent-decoding), unreadable
// numbers are 0 and unknown keys are ignored.
ReaderQuery parse_reader_query(std::string_view uri);

// By the name's ending, any letter case: png, webp, gif, avif and bmp have their own types; everything
// else is sent as JPEG.
std::string image_mime(std::string_view name);

}  // namespace pln
