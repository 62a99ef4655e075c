// Trim suggestions against `vips find_trim` on the same pages, with the same parallelism, in one run:
//   pagelin_trim_bench WORK_FOLDER [PAGES]
// makes WORK_FOLDER/Series/Chapter 1 of PAGES 2480×3508 JPEG scans with white margins of their own, runs
// page_trim_suggest's body over all of them (its pool is one thread per core), then `vips find_trim` once
// per page, one process per core at a time with one vips thread each.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "archive/testing/fixtures.hpp"
#include "core/testing/bench_report.hpp"
#include "image/image.hpp"
#include "image/testing/images.hpp"
#include "page_edit/trim.hpp"

namespace fs = std::filesystem;
namespace fx = pln::fixtures;

namespace {

constexpr std::uint32_t kWidth = 2480, kHeight = 3508;
constexpr unsigned kVariants = 10;  // distinct pages; the others are links to them

// A scan-like page (smooth shapes under grain) inside white margins of 2–12 % per side.
std::string scan_page(std::uint32_t seed) {
  pln::Image img = pln::test_images::scan_like(kWidth, kHeight, seed);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> margin(0.02, 0.12);
  const auto left = std::uint32_t(margin(rng) * kWidth), right = kWidth - std::uint32_t(margin(rng) * kWidth);
  const auto top = std::uint32_t(margin(rng) * kHeight), bottom = kHeight - std::uint32_t(margin(rng) * kHeight);
  for (std::uint32_t y = 0; y < kHeight; ++y)
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      std::uint8_t* px = img.pixels.data() + (std::size_t(y) * kWidth + x) * 3;
      const bool paper = x < left || x >= right || y < top || y >= bottom;
      for (int c = 0; c < 3; ++c) px[c] = paper ? 255 : std::uint8_t(px[c] / 2);
    }
  return pln::encode_jpeg(img, 90).value();
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return pln::bench::usage("pagelin_trim_bench", "WORK [PAGES]");
  const fs::path work = argv[1];
  const unsigned pages = argc > 2 ? unsigned(std::stoul(argv[2])) : 100;
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  const fs::path chapter = work / "Series" / "Chapter 1";
  fs::create_directories(chapter);
  fs::create_directories(work / "variants");
  for (unsigned v = 0; v < kVariants; ++v) fx::write_file(work / "variants" / fmt::format("{}.jpg", v), scan_page(v));
  std::string list;
  std::vector<pln::TrimItem> items;
  for (unsigned p = 0; p < pages; ++p) {
    const fs::path page = chapter / fmt::format("{:03}.jpg", p + 1);
    fs::create_hard_link(work / "variants" / fmt::format("{}.jpg", p % kVariants), page);
    list += page.string() + '\n';
    items.push_back({p, std::nullopt});
  }
  fx::write_file(work / "pages.txt", list);
  std::printf("  generated %u pages, %ux%u JPEG\n", pages, kWidth, kHeight);

  auto start = std::chrono::steady_clock::now();
  pln::ArchiveCache archives;
  auto ours = pln::trim_suggestions(archives, (work / "Series").string(), {0}, items);
  const double ours_s = seconds_since(start);
  if (!ours) std::fprintf(stderr, "trim_suggestions failed: %s\n", ours.error().c_str());

  start = std::chrono::steady_clock::now();
  const bool vips_ok =
      fx::run(fmt::format("xargs -d '\\n' -P {} -n 1 env VIPS_CONCURRENCY=1 vips find_trim < {} > {}", threads,
                          fx::shell_quote(work / "pages.txt"), fx::shell_quote(work / "vips.txt")));
  const double theirs_s = seconds_since(start);
  if (!vips_ok) std::fprintf(stderr, "vips find_trim failed\n");

  std::printf("  %-58s %10.1f ms\n",
              fmt::format("pagelin page_trim_suggest ({} pages, {} threads)", pages, threads).c_str(), ours_s * 1e3);
  std::printf("  %-58s %10.1f ms\n", fmt::format("vips find_trim ({} processes, 1 thread each)", threads).c_str(),
              theirs_s * 1e3);
  std::printf("  RATIO %-52s %6.2fx   (target <= 1.0)\n", "page_trim_suggest / vips find_trim", ours_s / theirs_s);
  return ours && ours->size() == pages && vips_ok ? 0 : 1;
}
