// The front end compiled into the program: every file of the built page, compressed, with its MIME type.
#pragma once
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pln {

struct EmbeddedFile {
  std::string_view path;  // "/index.html", "/assets/app-1a2b.js"
  std::string_view mime;
  std::span<const unsigned char> packed;  // zlib stream
  std::size_t size;                       // unpacked
};

// Generated at build time from the front end's files.
std::span<const EmbeddedFile> embedded_files();

struct Asset {
  std::string mime;
  std::string body;
};

// The file a request path of the program's own origin names. "/" is the entry page; a missing path whose
// last part has no extension is a route of the page and gets the entry page too; other misses are none.
std::optional<Asset> find_asset(std::string_view path);

}  // namespace pln
