// Organising generated chapters into volumes against the usual tools, on the same files in one run:
//   pagelin_organize_bench generate WORK_FOLDER CHAPTERS PAGES
//   pagelin_organize_bench cbz|epub|pdf WORK_FOLDER
// cbz and epub write 8 chapters per volume against zip of the same files per volume; pdf writes the
// first 8 chapters as one volume against img2pdf and prints both peak resident sizes.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "archive/testing/fixtures.hpp"
#include "core/testing/bench_report.hpp"
#include "image/image.hpp"
#include "image/testing/images.hpp"
#include "library/chapters.hpp"
#include "organize/volume_export.hpp"

namespace fs = std::filesystem;
namespace fx = pln::fixtures;

namespace {

// Each timed step starts with nothing of the step before still waiting to be written back.
double seconds(const std::function<void()>& fn) {
  ::sync();
  return pln::bench::seconds(fn);
}

using namespace pln::bench;

// About 300 KB as JPEG.
std::string scan_page(std::uint32_t seed) {
  return pln::encode_jpeg(pln::test_images::scan_like(1000, 1450, seed), 80).value();
}

fs::path series_of(const fs::path& work) { return work / "Bench Series"; }

int generate(const fs::path& work, int chapters, int pages) {
  std::vector<std::string> images;
  std::size_t bytes = 0;
  for (int p = 0; p < pages; ++p) bytes += images.emplace_back(scan_page(std::uint32_t(p))).size();
  for (int c = 1; c <= chapters; ++c) {
    const fs::path chapter = series_of(work) / fmt::format("Chapter {}", c);
    fs::create_directories(chapter);
    for (int p = 0; p < pages; ++p) fx::write_file(chapter / fmt::format("{:03}.jpg", p + 1), images[std::size_t(p)]);
  }
  std::printf("  generated %d chapters x %d pages, %.0f KB a page\n", chapters, pages, double(bytes) / pages / 1024);
  return 0;
}

// The page files of each run of 8 chapters, in the export's order.
std::vector<std::vector<fs::path>> volume_files(const fs::path& series, std::size_t limit_chapters = 0) {
  auto chapters = pln::analyze_series(series, false);
  if (limit_chapters) chapters.resize(std::min(chapters.size(), limit_chapters));
  std::vector<std::vector<fs::path>> out;
  for (std::size_t i = 0; i < chapters.size(); ++i) {
    if (i % 8 == 0) out.emplace_back();
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(chapters[i].path)) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    out.back().insert(out.back().end(), files.begin(), files.end());
  }
  return out;
}

// Paths relative to `base` when given: chapters repeat page names, which zip refuses in one archive.
std::string quoted_list(const std::vector<fs::path>& files, const fs::path& base = {}) {
  std::string s;
  for (const auto& f : files) s += " " + fx::shell_quote(base.empty() ? f : f.lexically_relative(base));
  return s;
}

int compare_zip(const fs::path& work, pln::OutputFormat format, const char* zip_flags) {
  const fs::path series = series_of(work);
  const auto ext = std::string(pln::extension_word(format));
  fs::remove_all(series / ("volumes " + ext));
  std::size_t written = 0;
  const double ours = seconds([&] {
    auto volumes = pln::export_volumes_by_count(pln::TempLedger(), series, 8, format, std::nullopt, {});
    if (!volumes)
      std::fprintf(stderr, "export failed: %s\n", volumes.error().c_str());
    else
      written = volumes->size();
  });
  const fs::path peer = work / ("zip-" + ext);
  fs::remove_all(peer);
  fs::create_directories(peer);
  const auto volumes = volume_files(series);
  // Each volume is on the disk when the export returns, so the peer's clock runs until its are too: each
  // archive and its folder synced (coreutils sync FILE), as ours are, rather than written back afterwards.
  const double theirs = seconds([&] {
    for (std::size_t v = 0; v < volumes.size(); ++v) {
      const std::string out = fx::shell_quote(peer / fmt::format("v{}.zip", v));
      if (!fx::run(fmt::format("cd {} && zip {} {}{} && sync {} {}", fx::shell_quote(series), zip_flags, out,
                               quoted_list(volumes[v], series), out, fx::shell_quote(peer))))
        std::fprintf(stderr, "zip failed\n");
    }
  });
  report(fmt::format("{} volumes as {} (Pagelin)", written, ext), ours);
  report(fmt::format("{} volumes with zip {} + sync of each", volumes.size(), zip_flags), theirs);
  ratio(fmt::format("{} / zip {}", ext, zip_flags), ours, theirs);
  fs::remove_all(series / ("volumes " + ext));
  fs::remove_all(peer);
  return 0;
}

long peak_kb(int who) {
  rusage u{};
  getrusage(who, &u);
  return u.ru_maxrss;
}

int compare_pdf(const fs::path& work) {
  // One volume of the first 8 chapters, in a series of its own.
  const fs::path series = work / "Pdf Series";
  fs::remove_all(series);
  const auto files = volume_files(series_of(work), 8).at(0);
  for (const auto& file : files) {
    fs::create_directories(series / file.parent_path().filename());
    fx::write_file(series / file.parent_path().filename() / file.filename(), fx::read_file(file));
  }
  const double ours = seconds([&] {
    auto volumes = pln::export_volumes_by_count(pln::TempLedger(), series, 8, pln::OutputFormat::Pdf, std::nullopt, {});
    if (!volumes) std::fprintf(stderr, "export failed: %s\n", volumes.error().c_str());
  });
  const long our_peak = peak_kb(RUSAGE_SELF);
  const double theirs = seconds([&] {
    if (!fx::run("img2pdf -o " + fx::shell_quote(work / "img2pdf.pdf") + quoted_list(files)))
      std::fprintf(stderr, "img2pdf failed\n");
  });
  report(fmt::format("one {}-page PDF volume (Pagelin)", files.size()), ours);
  report("img2pdf of the same pages", theirs);
  ratio("pdf / img2pdf", ours, theirs);
  std::printf("  peak RSS: Pagelin process %ld MB, img2pdf %ld MB\n", our_peak / 1024, peak_kb(RUSAGE_CHILDREN) / 1024);
  fs::remove_all(series);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return pln::bench::usage(argv[0], "generate|cbz|epub|pdf WORK_FOLDER [CHAPTERS PAGES]");
  const std::string what = argv[1];
  const fs::path work = argv[2];
  if (what == "generate")
    return generate(work, argc > 3 ? std::atoi(argv[3]) : 160, argc > 4 ? std::atoi(argv[4]) : 20);
  if (what == "cbz") return compare_zip(work, pln::OutputFormat::Cbz, "-0 -X -q");
  if (what == "epub") return compare_zip(work, pln::OutputFormat::Epub, "-6 -X -q");
  if (what == "pdf") return compare_pdf(work);
  return 2;
}
