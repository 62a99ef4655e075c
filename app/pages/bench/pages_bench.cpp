// Reading pages against the usual tools, on the same generated books in one run:
//   pagelin_pages_bench WORK_FOLDER [PAGES]
// prints the median time of each contender and the ratios the targets are stated in.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive.hpp"
#include "archive/archive_cache.hpp"
#include "archive/testing/fixtures.hpp"
#include "core/testing/bench_report.hpp"
#include "pages/page_access.hpp"
#include "platform/read_file.hpp"

namespace fs = std::filesystem;
namespace fx = pln::fixtures;

namespace {

// Median wall time of `reps` runs of `fn`, in seconds; `setup` runs untimed before each.
double median_seconds(int reps, const std::function<void()>& fn, const std::function<void()>& setup = {}) {
  std::vector<double> times;
  for (int i = 0; i < reps; ++i) {
    if (setup) setup();
    auto start = std::chrono::steady_clock::now();
    fn();
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  // With an odd number of runs this is the true middle: 5 runs take index 2, so one slow run
  // doesn't move the result. There must be at least one run.
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

using namespace pln::bench;

// A failing command is reported on stderr, but its time still goes into the median, so look there
// before trusting a ratio.
void tool(const std::string& command) {
  if (!fx::run(command)) std::fprintf(stderr, "failed: %s\n", command.c_str());
}

pln::ChapterSource archive_chapter(const fs::path& path) {
  pln::ChapterSource s;
  s.path = path;
  s.kind = pln::ChapterKind::Archive;
  return s;
}

// Every page of the chapter through the reader's road: list once, read each.
std::size_t read_every_page(pln::ArchiveCache& archives, const pln::ChapterSource& source) {
  // A page that can't be read adds nothing and doesn't stop the loop.
  std::size_t bytes = 0;
  auto pages = pln::list_page_entries(archives, source);
  for (const auto& p : pages)
    if (auto page = pln::read_page(archives, source, p)) bytes += page->bytes.size();
  return bytes;
}

}  // namespace

// Runs three comparisons on one set of generated pages: a CBZ, a solid 7z, and single page reads.
// The later parts reuse what the earlier ones leave on disk and in `archives`, so their order
// can't be changed freely.
int main(int argc, char** argv) {
  if (argc < 2) return pln::bench::usage("pagelin_pages_bench", "WORK_FOLDER [PAGES]");
  fs::path work = argv[1];
  unsigned count = argc > 2 ? static_cast<unsigned>(std::stoul(argv[2])) : 300;
  fs::create_directories(work);

  std::printf("making %u pages of about 300 KB ...\n", count);
  auto pages = fx::make_pages(count, 340, 300, true);
  std::vector<fx::ZipItem> items;
  std::uint64_t total = 0;
  for (const auto& p : pages) {
    items.push_back({.name = p.name, .data = p.data, .method = fx::Deflate});
    total += p.data.size();
  }
  fs::path cbz = work / "book.cbz", solid = work / "book.7z";
  fx::write_file(cbz, fx::make_zip(items).bytes);
  // The 7z is built only when it isn't there yet, while the CBZ is written on each run.
  if (!fs::exists(solid) && !fx::make_7z(solid, pages, true)) return 1;
  std::printf("  %u pages, %.1f MB of images; book.cbz %.1f MB, book.7z %.1f MB\n\n", count, total / 1e6,
              fs::file_size(cbz) / 1e6, fs::file_size(solid) / 1e6);

  const int reps = 5;
  std::printf("every page of a Deflate CBZ\n");
  auto cbz_source = archive_chapter(cbz);
  // Held by pointer because fresh_cache below swaps in a new cache for each cold run; the lambdas
  // capture the pointer by reference and so see the current one.
  auto archives = std::make_unique<pln::ArchiveCache>();
  double ours_cbz = median_seconds(reps, [&] { read_every_page(*archives, cbz_source); });
  // The quotes keep the shell from expanding the star, so unzip gets it as its own pattern. Output
  // goes to /dev/null, which leaves disk writes out of the time.
  double unzip = median_seconds(reps, [&] { tool("unzip -p " + fx::shell_quote(cbz) + " '*' > /dev/null"); });
  report("read_page, every page", ours_cbz);
  report("unzip -p book.cbz '*'", unzip);
  ratio("read_page / unzip -p", ours_cbz, unzip, "<= 1.2");

  std::printf("\nevery page of a solid 7z (cold: new extraction cache, listing not cached)\n");
  auto sz_source = archive_chapter(solid);
  int round = 0;
  fs::path cache_base = work / "cache";
  // Runs as the untimed setup, so deleting the old extraction folder isn't measured. The counter
  // gives each cache its own folder, cache/0 to cache/4 over five runs.
  auto fresh_cache = [&] {
    fs::remove_all(cache_base);
    archives = std::make_unique<pln::ArchiveCache>(cache_base / std::to_string(round++));
  };
  double ours_7z = median_seconds(
      reps, [&] { read_every_page(*archives, sz_source); }, fresh_cache);
  // Must follow the cold runs: with no setup step, it reads through the cache that the last of
  // them filled.
  double ours_7z_warm = median_seconds(reps, [&] { read_every_page(*archives, sz_source); });
  double sevenzip = median_seconds(reps, [&] { tool("7zz e -so " + fx::shell_quote(solid) + " > /dev/null"); });
  double bsdtar = median_seconds(reps, [&] { tool("bsdtar -xOf " + fx::shell_quote(solid) + " > /dev/null"); });
  report("read_page, every page, cold", ours_7z);
  report("read_page, every page, from the extraction cache", ours_7z_warm);
  report("7zz e -so book.7z", sevenzip);
  report("bsdtar -xOf book.7z", bsdtar);
  ratio("read_page cold / 7zz e -so", ours_7z, sevenzip, "report");
  ratio("read_page cold / bsdtar -xOf", ours_7z, bsdtar, "report");
  ratio("read_page warm / 7zz e -so", ours_7z_warm, sevenzip, "report");

  std::printf("\none page from the extraction cache against a loose file of the same size\n");
  auto listed = pln::list_page_entries(*archives, sz_source);
  // Index 10 is the eleventh page; a shorter book gives its last page. With an empty listing the
  // subtraction wraps, the index stays 10 and at() throws.
  const auto& entry = listed.at(std::min<std::size_t>(10, listed.size() - 1));
  auto page = pln::read_page(*archives, sz_source, entry);  // the extraction folder exists from the runs above
  fs::path loose_folder = work / "loose";
  fs::create_directories(loose_folder);
  // Holds the very bytes just read from the 7z, so the timings below differ by the way to the page
  // and not by its size.
  fx::write_file(loose_folder / "page.png", page->bytes);
  pln::ChapterSource folder_source;
  folder_source.path = loose_folder;
  pln::PageEntry loose = pln::PageFile{loose_folder / "page.png"};
  // One read is too short to time well, so each run does 2000 and the median is divided by that: a
  // run of 0.1 s means 50 µs per page.
  const int per_run = 2000;
  double cached = median_seconds(9,
                                 [&] {
                                   for (int i = 0; i < per_run; ++i) pln::read_page(*archives, sz_source, entry);
                                 }) /
                  per_run;
  double file = median_seconds(9,
                               [&] {
                                 for (int i = 0; i < per_run; ++i) pln::read_page(*archives, folder_source, loose);
                               }) /
                per_run;
  // The floor for the other two: the same file read directly, without list entries or an archive
  // cache.
  double plain = median_seconds(9,
                                [&] {
                                  for (int i = 0; i < per_run; ++i)
                                    pln::read_regular_file(loose_folder / "page.png", pln::kMaxEntryBytes);
                                }) /
                 per_run;
  std::printf("  page of %zu bytes\n", page->bytes.size());
  report("read_page, page 11 of the 7z (extraction cache)", cached);
  report("read_page, loose file in a folder chapter", file);
  report("reading the loose file whole", plain);
  ratio("extraction cache page / loose folder page", cached, file, "<= 1.0");
  ratio("extraction cache page / plain read of the loose file", cached, plain, "report");
  return 0;
}
