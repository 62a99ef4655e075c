/*
 * Finds an embedded file by a linear search for its exact path and unpacks it into a new string on
 * each call; nothing is cached.
 */
#include "shell/window/assets.hpp"

#include <zlib.h>

#include <algorithm>

namespace pln {
namespace {

const EmbeddedFile* lookup(std::string_view path) {
  auto files = embedded_files();
  auto it = std::find_if(files.begin(), files.end(), [&](const EmbeddedFile& f) { return f.path == path; });
  return it == files.end() ? nullptr : &*it;
}

std::optional<Asset> unpack(const EmbeddedFile& f) {
  std::string body(f.size, '\0');
  uLongf size = f.size;
  // uncompress sets size to the bytes written, so a stream shorter than recorded is refused too.
  if (uncompress(reinterpret_cast<Bytef*>(body.data()), &size, f.packed.data(), f.packed.size()) != Z_OK ||
      size != f.size)
    return std::nullopt;
  return Asset{std::string(f.mime), std::move(body)};
}

}  // namespace

std::optional<Asset> find_asset(std::string_view path) {
  if (path.empty() || path == "/") path = "/index.html";
  if (const EmbeddedFile* f = lookup(path)) return unpack(*f);
  // "/library/42" gives "42"; without a slash, npos + 1 wraps to 0 and the whole path is taken.
  std::string_view last = path.substr(path.rfind('/') + 1);
  if (last.find('.') == std::string_view::npos)
    if (const EmbeddedFile* f = lookup("/index.html")) return unpack(*f);
  return std::nullopt;
}

}  // namespace pln
