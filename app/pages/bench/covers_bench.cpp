// Priming series covers against vipsthumbnail on the same pages in one run:
//   pagelin_covers_bench generate WORK_FOLDER [SERIES]   makes WORK_FOLDER/library (first pages 1600×2400 JPEG)
//   pagelin_covers_bench compare WORK_FOLDER             primes the covers into an empty cache, then runs
//                                                        vipsthumbnail -s 360x540 on the same files, 3 at a time
// Generation runs in its own process so the peak memory printed is priming's alone.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "archive/testing/fixtures.hpp"
#include "core/testing/bench_report.hpp"
#include "image/testing/images.hpp"
#include "pages/thumb_priming.hpp"

namespace fs = std::filesystem;
namespace fx = pln::fixtures;

namespace {

constexpr unsigned kVariants = 8;  // distinct page images; the series link to them

fs::path first_page(const fs::path& series) { return series / "Chapter 1" / "001.jpg"; }

// Sorted because a directory is walked in no fixed order; both contenders then get the series in
// the same order.
std::vector<fs::path> series_folders(const fs::path& work) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(work / "library")) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

std::string scan_page(std::uint32_t seed) {
  return pln::encode_jpeg(pln::test_images::scan_like(1600, 2400, seed), 90).value();
}

// Writes the few distinct pages first, since a hard link needs an existing target, then gives each
// series three chapters of three links. Making a link throws when the name is already taken, so
// the library folder must not hold these series yet.
int generate(const fs::path& work, unsigned count) {
  fs::create_directories(work / "pages");
  for (unsigned v = 0; v < kVariants; ++v) fx::write_file(work / "pages" / fmt::format("{}.jpg", v), scan_page(v));
  for (unsigned i = 0; i < count; ++i) {
    const fs::path series = work / "library" / fmt::format("Series {:03}", i);
    for (unsigned c = 1; c <= 3; ++c) {
      fs::create_directories(series / fmt::format("Chapter {}", c));
      // The sum shifts the picture with series, chapter and page: series 0, chapter 1, page 1
      // links to 2.jpg, and series 1 starts with 3.jpg.
      for (unsigned p = 1; p <= 3; ++p)
        fs::create_hard_link(work / "pages" / fmt::format("{}.jpg", (i + c + p) % kVariants),
                             series / fmt::format("Chapter {}", c) / fmt::format("{:03}.jpg", p));
    }
  }
  std::printf("  generated %u series, first pages 1600x2400 JPEG\n", count);
  return 0;
}

// User and system time together. For RUSAGE_CHILDREN the system counts only child processes that
// have ended and been waited for.
double cpu_seconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Order matters here: the files are warmed and the cache is set up before the clock starts, and
// the memory peak is taken before the other tool runs. Wall time gives the ratio, processor time
// is printed beside it.
int compare(const fs::path& work) {
  const auto folders = series_folders(work);
  std::vector<std::string> paths;
  std::string list;
  for (const auto& s : folders) {
    paths.push_back(s.string());
    fx::read_file(first_page(s));  // both contenders read from the page cache
    list += first_page(s).string() + '\n';
  }
  fx::write_file(work / "first-pages.txt", list);

  pln::ThumbCache thumbs;
  thumbs.init(work / "cache");
  // Called ahead of both baselines, so that clearing up in the cache isn't charged to priming.
  thumbs.wait_for_prunes();
  const double cpu_before = cpu_seconds(RUSAGE_SELF);
  auto start = std::chrono::steady_clock::now();
  const pln::ForegroundGate gate;  // idle, as in a program where nobody opens a file meanwhile
  pln::ArchiveCache archives;
  pln::prime_series_covers(thumbs, archives, 0, paths, &gate);
  const double ours = seconds_since(start);
  const double ours_cpu = cpu_seconds(RUSAGE_SELF) - cpu_before;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // ru_maxrss is the highest value since the process began, in KiB on Linux, so it can't be reset
  // between steps.
  const double peak_mib = double(usage.ru_maxrss) / 1024;

  // Rounds up so that three batches cover the list: 500 series give 167 per process, run as 167,
  // 167 and 166.
  const std::size_t per_process = (paths.size() + 2) / 3;
  start = std::chrono::steady_clock::now();
  const bool vips_ok =
      fx::run(fmt::format("xargs -d '\\n' -P 3 -n {} env VIPS_CONCURRENCY=1 vipsthumbnail -s 360x540 -o tn_%s.jpg < {}",
                          per_process, fx::shell_quote(work / "first-pages.txt")));
  const double theirs = seconds_since(start);
  // Has no baseline to subtract, unlike our own figure: it is the total of the children waited for
  // up to now.
  const double theirs_cpu = cpu_seconds(RUSAGE_CHILDREN);
  if (!vips_ok) std::fprintf(stderr, "vipsthumbnail failed\n");

  std::size_t made = 0;
  for (const auto& e : fs::directory_iterator(work / "cache" / "thumbs")) made += e.path().extension() == ".jpg";
  std::printf("  %-58s %10.1f ms\n",
              fmt::format("pagelin prime_series_covers ({} series, {} made)", paths.size(), made).c_str(), ours * 1e3);
  std::printf("  %-58s %10.1f ms\n", "vipsthumbnail -s 360x540 (3 processes, 1 thread each)", theirs * 1e3);
  std::printf("  %-58s %10.1f s / %.1f s\n", "processor time, pagelin / vipsthumbnail", ours_cpu, theirs_cpu);
  std::printf("  RATIO %-52s %6.2fx   (target <= 1.0)\n", "priming / vipsthumbnail", ours / theirs);
  std::printf("  %-58s %10.1f MiB (target < 200)\n", "peak memory of the priming process", peak_mib);
  // Success means that the tool ran and there is one cover per series. The speed and memory
  // targets are printed but don't affect the exit code.
  return vips_ok && made == paths.size() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // The series count defaults to 500; text that isn't a number makes std::stoul throw and ends the
  // program.
  if (argc >= 3 && std::string_view(argv[1]) == "generate")
    return generate(argv[2], argc > 3 ? unsigned(std::stoul(argv[3])) : 500);
  if (argc == 3 && std::string_view(argv[1]) == "compare") return compare(argv[2]);
  return pln::bench::usage("pagelin_covers_bench", "generate WORK [SERIES] | compare WORK");
}
