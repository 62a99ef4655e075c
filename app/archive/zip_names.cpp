/*
 * Lists an archive's entry names through a read-only libzip handle, which ZipCloser discards on
 * every way out. A file that does not open gives nullopt, while an archive without entries gives
 * an empty list.
 */
#include "archive/zip_names.hpp"

#include <zip.h>

#include "core/utf8.hpp"

namespace pln {
namespace {

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};

}  // namespace

std::optional<std::vector<std::string>> zip_entry_names(const std::filesystem::path& archive) {
  int error = 0;
  std::unique_ptr<zip_t, ZipCloser> zip(zip_open(archive.c_str(), ZIP_RDONLY, &error));
  if (!zip) return std::nullopt;
  zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  if (count < 0) return std::nullopt;
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(count));
  for (zip_int64_t i = 0; i < count; ++i) {
    // Strict decoding: the language-encoding flag means UTF-8, anything else is code page 437.
    const char* name = zip_get_name(zip.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_STRICT);
    // An unreadable name becomes an empty string, so position i stays entry i.
    names.push_back(name ? lossy_utf8(name) : std::string());
  }
  return names;
}

}  // namespace pln
