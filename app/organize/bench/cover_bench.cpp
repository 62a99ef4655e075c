// Baking a cover into a 300-page CBZ against unzip -q then zip -6 -X -q of the same entries and cover,
// in one run on the same file:
//   pagelin_cover_bench WORK_FOLDER PAGES
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>

#include <fmt/format.h>

#include "archive/testing/fixtures.hpp"
#include "archive/zip_writer.hpp"
#include "core/testing/bench_report.hpp"
#include "image/image.hpp"
#include "image/testing/images.hpp"
#include "organize/volume_covers.hpp"

namespace fs = std::filesystem;
namespace fx = pln::fixtures;

namespace {

using namespace pln::bench;

// About 500 KB as JPEG.
std::string scan_page(std::uint32_t seed) {
  return pln::encode_jpeg(pln::test_images::scan_like(1200, 1750, seed), 85).value();
}

}  // namespace

// Builds a volume of PAGES stored JPEGs, then times two ways of adding the same cover:
// bake_cbz_cover on a copy, and unzipping and zipping again through the shell. All setup,
// including encoding the pages and copying the volume, happens before either clock starts.
int main(int argc, char** argv) {
  if (argc != 3) return pln::bench::usage(argv[0], "WORK_FOLDER PAGES");
  const fs::path work = argv[1];
  const int pages = std::stoi(argv[2]);
  fs::create_directories(work / "pages");
  const fs::path volume = work / "volume.cbz";
  {
    auto zip = pln::ZipWriter::create(volume).value();
    for (int p = 0; p < pages; ++p) {
      const std::string name = fmt::format("{:04}.jpg", p + 1);
      // Seeds repeat after 40 pages, so page 41 has the same bytes as page 1.
      const std::string bytes = scan_page(std::uint32_t(p % 40));
      if (!zip.add(name, bytes, pln::ZipMethod::Stored)) return 1;
    }
    if (!zip.finish()) return 1;
  }
  // Seed 999 lies outside the page seeds 0 to 39.
  const std::string cover = scan_page(999);
  // The cover waits in the folder that unzip extracts into, so the zip of "." picks it up with the
  // pages.
  fx::write_file(work / "pages" / "!0000_cover_ja.jpg", cover);
  const fs::path copy = work / "ours.cbz";
  // The bake works on a copy because the unzip step still needs the volume without a cover.
  fs::copy_file(volume, copy);
  std::printf("cover bake: %d pages, %.1f MB\n", pages, double(fs::file_size(volume)) / 1e6);

  const double ours = seconds([&] {
    if (auto s = pln::bake_cbz_cover(pln::TempLedger(), copy, "!0000_cover_ja.jpg", cover); !s)
      std::fprintf(stderr, "%s\n", s.error().c_str());
  });
  const std::string dir = fx::shell_quote(work / "pages");
  const double theirs = seconds([&] {
    // The rm matters on a second run: zip would otherwise update the existing archive instead of
    // writing a new one.
    fx::run(fmt::format("cd {} && unzip -q -o {} && rm -f {} && zip -6 -X -q -r {} .", dir, fx::shell_quote(volume),
                        fx::shell_quote(work / "theirs.cbz"), fx::shell_quote(work / "theirs.cbz")));
  });
  report("bake_cbz_cover", ours);
  report("unzip -q + zip -6 -X -q", theirs);
  ratio("cover bake vs unzip + zip", ours, theirs);
  return 0;
}
