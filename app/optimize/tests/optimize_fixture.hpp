// Series folders for the optimiser's tests: chapter folders of small JPEG pages and CBZ volumes.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "archive/testing/fixtures.hpp"
#include "image/testing/images.hpp"

namespace pln::optimize_test {

namespace fs = std::filesystem;

using fixtures::write_file;

// A colourful page that WebP shrinks well below its JPEG size.
inline std::string page(std::uint32_t seed = 0) { return test_images::jpeg(96, 128, seed); }

inline void chapter(const fs::path& dir, int pages, std::uint32_t seed = 0) {
  for (int i = 1; i <= pages; ++i)
    write_file(dir / (std::string(i < 10 ? "00" : "0") + std::to_string(i) + ".jpg"), page(seed + i));
}

inline void zip(const fs::path& path, const std::vector<fixtures::ZipItem>& items) {
  write_file(path, fixtures::make_zip(items).bytes);
}

// Entry names of a ZIP archive in order, each with its method.
std::vector<std::pair<std::string, int>> zip_listing(const fs::path& path);

}  // namespace pln::optimize_test
