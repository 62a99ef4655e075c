// The zero-page bomb (a small CBZ of twenty zero-filled 127 MiB "pages" and two real ones) through the cover
// bake and optimize_images, each phase in a process of its own so that its peak resident size is its own:
//   pagelin_bomb_bench make WORK_FOLDER | bake WORK_FOLDER | optimize WORK_FOLDER THREADS
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "archive/testing/fixtures.hpp"
#include "core/testing/bench_report.hpp"
#include "image/image.hpp"
#include "image/testing/images.hpp"
#include "optimize/job.hpp"
#include "organize/volume_covers.hpp"

namespace fs = std::filesystem;
namespace fx = pln::fixtures;

namespace {

std::string real_page(std::uint32_t variant) {
  return pln::encode_jpeg(pln::test_images::scan_like(1200, 1750, variant), 85).value();
}

// Call it after the phase's work: ru_maxrss is the highest resident size the process has reached
// so far, and it does not fall again.
void report(const char* phase, const fs::path& input, const fs::path& output) {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  // Linux gives ru_maxrss in KiB, so dividing by 1024 yields MiB, while the file sizes are in
  // decimal megabytes. The limit is only printed; the exit code does not depend on it.
  std::printf("  %-20s in %8.1f MB  out %8.1f MB  peak RSS %7.1f MiB   (limit 600 MiB)\n", phase,
              double(fs::file_size(input)) / 1e6, double(fs::file_size(output)) / 1e6, double(usage.ru_maxrss) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return pln::bench::usage(argv[0], "make|bake|optimize WORK_FOLDER [THREADS]");
  const std::string phase = argv[1];
  const fs::path work = argv[2];
  const fs::path volumes = work / "Bomb" / "volumes cbz";
  const fs::path bomb = work / "bomb.cbz";
  // This phase has to run first: it creates the volumes folder and the bomb.cbz that the other
  // phases copy from.
  if (phase == "make") {
    fs::create_directories(volumes);
    // 127u << 20 is 133,169,152 bytes for each zero page.
    fx::write_file(bomb,
                   fx::make_zero_page_bomb(20, 127u << 20, {{"p1.jpg", real_page(1)}, {"p2.jpg", real_page(2)}}).bytes);
    std::printf("zero-page bomb: %.1f MB, twenty 127 MiB zero pages and two real ones\n",
                double(fs::file_size(bomb)) / 1e6);
    return 0;
  }
  const fs::path volume = volumes / "Bomb v01.cbz";
  // Each run starts from a fresh copy, since baking a cover changes the volume itself. The old one
  // is removed first because copy_file without options fails on an existing target; removing a
  // missing file is no error.
  fs::remove(volume);
  fs::copy_file(bomb, volume);
  if (phase == "bake") {
    if (auto s = pln::bake_cbz_cover(pln::TempLedger(), volume, "!0000_cover_ja.jpg", real_page(9)); !s) {
      std::fprintf(stderr, "%s\n", s.error().c_str());
      return 1;
    }
    report("cover bake", bomb, volume);
    return 0;
  }
  if (phase == "optimize") {
    // Clears the output of an earlier run, so that the size reported below belongs to this one.
    fs::remove_all(work / "Bomb" / "optimized cbz (webp)");
    pln::StopFlag cancel;
    pln::OptimizeRequest req;
    req.path = volumes.string();
    req.format = "webp";
    req.quality = 80;
    req.threads = argc > 3 ? std::stoul(argv[3]) : 0;
    auto r = pln::run_optimize(req, {cancel, {}, nullptr, 0});
    if (!r) {
      std::fprintf(stderr, "%s\n", r.error().c_str());
      return 1;
    }
    report("optimize_images", bomb, work / "Bomb" / "optimized cbz (webp)" / "Bomb v01.cbz");
    return 0;
  }
  // An unknown phase ends here with 2, after the volume has already been replaced by a fresh copy.
  return 2;
}
