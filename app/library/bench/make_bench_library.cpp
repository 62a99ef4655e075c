// Writes the benchmark library: COUNT series in four layouts taking turns (chapter folders, CBZ volumes
// with chapter folders inside, CBZ volumes with chapter name prefixes, CBR chapters).
//   pagelin_make_bench_library ROOT [COUNT]
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>

#include "archive/testing/fixtures.hpp"
#include "core/testing/bench_report.hpp"

namespace {

namespace fs = std::filesystem;
using pln::fixtures::NamedBytes;
using pln::fixtures::ZipItem;

// The folder layout and both CBZ layouts come to the same 12 chapters of 6 pages, since 3 volumes
// of 4 chapters make 12; the CBR layout has 10.
constexpr int kPages = 6;
constexpr int kChapterFolders = 12;
constexpr int kVolumes = 3;
constexpr int kChaptersPerVolume = 4;
constexpr int kChapterArchives = 10;

// Every entry holds the same page bytes and is stored without compression.
std::string zip_of(const std::vector<std::string>& names, const std::string& page) {
  std::vector<ZipItem> items;
  for (const auto& n : names) items.push_back({.name = n, .data = page, .method = pln::fixtures::Stored});
  return pln::fixtures::make_zip(items).bytes;
}

// Creates the parent folders first, so callers may write in any order. A folder that cannot be
// created throws, and nothing here catches it.
void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  pln::fixtures::write_file(path, bytes);
}

// The series folder's own name becomes the title inside the volume and chapter archive names, so
// the folder name has to be final before this runs.
void write_series(const fs::path& series, int layout, const std::string& page) {
  const std::string title = series.filename().string();
  switch (layout) {
    case 0:
      for (int c = 1; c <= kChapterFolders; ++c)
        for (int p = 1; p <= kPages; ++p)
          write_file(series / fmt::format("Chapter {}", c) / fmt::format("{:03}.png", p), page);
      break;
    case 1:
    case 2:
      for (int v = 1; v <= kVolumes; ++v) {
        std::vector<std::string> names;
        for (int c = 1; c <= kChaptersPerVolume; ++c) {
          // Chapter numbers run on across volumes: chapter 3 of volume 2 is (2 - 1) * 4 + 3 = 7.
          // Its first page is then "Chapter 7/001.png" in layout 1 and "0007_001.png" in layout 2.
          int chapter = (v - 1) * kChaptersPerVolume + c;
          for (int p = 1; p <= kPages; ++p)
            names.push_back(layout == 1 ? fmt::format("Chapter {}/{:03}.png", chapter, p)
                                        : fmt::format("{:04}_{:03}.png", chapter, p));
        }
        write_file(series / fmt::format("{} Vol. {:02}.cbz", title, v), zip_of(names, page));
      }
      break;
    default:
      for (int c = 1; c <= kChapterArchives; ++c) {
        std::vector<NamedBytes> pages;
        for (int p = 1; p <= kPages; ++p) pages.push_back({fmt::format("{:03}.png", p), page});
        write_file(series / fmt::format("{} Chapter {}.cbr", title, c), pln::fixtures::make_rar5(pages));
      }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return pln::bench::usage("pagelin_make_bench_library", "ROOT [COUNT]");
  const fs::path root = argv[1];
  // Text that is not a number reads as 0, and with a count of 0 or less the loop writes no series.
  const int count = argc > 2 ? std::atoi(argv[2]) : 1000;
  const std::string page = pln::fixtures::make_png(16, 16, 7);
  // The index picks the layout, so Series 0005 gets 5 % 4 = 1, volumes with chapter folders
  // inside.
  for (int i = 0; i < count; ++i) write_series(root / fmt::format("Series {:04}", i), i % 4, page);
  return 0;
}
