// The stored bytes of any page of a unit for one request: ZIP archives stay open once opened, and every
// other archive kind is read once, all its image entries kept in memory.
#pragma once
#include <filesystem>
#include <map>
#include <string>

#include "archive/zip_archive.hpp"
#include "core/result.hpp"
#include "page_edit/units.hpp"

namespace pln {

struct PageSourceCache {
  std::map<std::filesystem::path, ZipArchive> zips;
  std::map<std::filesystem::path, std::map<std::string, std::string>> archives;
};

// The opened archive, kept in the cache; the system's or the ZIP reader's text on failure.
Result<const ZipArchive*> open_zip_source(PageSourceCache& cache, const std::filesystem::path& path);
// The page's bytes as stored (a folder file, a ZIP entry decompressed, an entry of another archive).
Result<std::string> read_source_page(PageSourceCache& cache, const UnitPage& page);

}  // namespace pln
