// The Content-Type of a static web file by its extension, for the packed front end and the test
// server that serves the built one. Header-only: the build-time packer links nothing of ours.
#pragma once
#include <string_view>
#include <utility>

#include "core/ascii.hpp"

namespace pln {

// `extension` with its dot (".js"); letter case is ignored. application/octet-stream when unknown.
constexpr std::string_view static_file_mime(std::string_view extension) {
  constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".txt", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".avif", "image/avif"},
      {".ico", "image/x-icon"},
      {".bmp", "image/bmp"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".wasm", "application/wasm"},
      {".mp3", "audio/mpeg"},
      {".ogg", "audio/ogg"},
      {".wav", "audio/wav"},
      {".mp4", "video/mp4"},
      {".webm", "video/webm"},
  };
  for (const auto& [ext, type] : kTypes)
    if (ascii_iequals(extension, ext)) return type;
  return "application/octet-stream";
}

}  // namespace pln
