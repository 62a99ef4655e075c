// Saving a page edit against the peer pipeline on an identical copy, in one run:
//   pagelin_page_save_bench WORK_FOLDER [PAGES]
// makes a CBZ of PAGES stored 2480×3508 JPEG scans, then deletes 10 pages and swaps two through
// apply_page_edits (backup, rewrite, verify, commit), against cp (backup), zip --copy without the deleted
// entries, sync, unzip -tq and mv of the result. zip --copy keeps the source order, so the peer does not
// swap: its copy of every kept entry stands in for the reordered one.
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
#include "archive/zip_writer.hpp"
#include "core/testing/bench_report.hpp"
#include "image/image.hpp"
#include "image/testing/images.hpp"
#include "page_edit/apply.hpp"
#include "page_edit/store.hpp"
#include "page_edit/units.hpp"

namespace fs = std::filesystem;
namespace fx = pln::fixtures;

namespace {

constexpr std::uint32_t kWidth = 2480, kHeight = 3508;
constexpr unsigned kVariants = 10;  // distinct pages; the volume repeats them

// A scan-like page: the smooth test pattern under grain, about a megabyte as JPEG.
std::string scan_page(std::uint32_t seed) {
  pln::Image img = pln::test_images::pattern(kWidth, kHeight, 3, seed);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> grain(-12, 12);
  for (auto& px : img.pixels) px = std::uint8_t(std::clamp(int(px) + grain(rng), 0, 255));
  return pln::encode_jpeg(img, 85).value();
}

double timed(const std::function<void()>& fn) {
  ::sync();  // neither side pays for the other's write-back
  auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string page_name(unsigned p) { return fmt::format("{:04}.jpg", p + 1); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return pln::bench::usage("pagelin_page_save_bench", "WORK [PAGES]");
  const fs::path work = argv[1];
  const unsigned pages = argc > 2 ? unsigned(std::stoul(argv[2])) : 300;
  const fs::path ours_series = work / "ours" / "Series", theirs = work / "theirs";
  fs::create_directories(ours_series);
  fs::create_directories(theirs);
  const fs::path volume = work / "volume.cbz";
  {
    std::vector<std::string> variants;
    for (unsigned v = 0; v < kVariants; ++v) variants.push_back(scan_page(v));
    auto zip = pln::ZipWriter::create(volume).value();
    for (unsigned p = 0; p < pages; ++p)
      if (!zip.add(page_name(p), variants[p % kVariants], pln::ZipMethod::Stored)) return 1;
    if (!zip.finish()) return 1;
  }
  const fs::path ours = ours_series / "Vol 01.cbz", mine = theirs / "Vol 01.cbz";
  fs::copy_file(volume, ours);
  fs::copy_file(volume, mine);
  fs::remove(volume);
  std::printf("page save: %u pages of %ux%u JPEG, %.1f MB\n", pages, kWidth, kHeight,
              double(fs::file_size(ours)) / 1e6);

  // Every 30th page deleted (10 of 300), pages 101 and 102 swapped.
  std::vector<bool> deleted(pages, false);
  for (unsigned p = 4, n = 0; p < pages && n < 10; p += 30, ++n) deleted[p] = true;
  const unsigned swap_at = std::min(100u, pages - 2);

  pln::PageEditStore edits;
  pln::ArchiveCache archives;
  pln::open_page_edit_store(edits, work / "data");
  auto units = pln::list_edit_units(edits.value(), ours_series.string());
  if (!units || units->empty()) {
    std::fprintf(stderr, "no edit unit: %s\n", units ? "none" : units.error().c_str());
    return 1;
  }
  const auto indices = units->front().indices;
  auto info = pln::edit_unit_info(archives, edits.value(), ours_series.string(), indices);
  if (!info || info->pages.size() != pages) {
    std::fprintf(stderr, "editor info: %s\n", info ? "page count differs" : info.error().c_str());
    return 1;
  }
  std::vector<std::uint64_t> order;
  for (unsigned p = 0; p < pages; ++p) order.push_back(p);
  std::swap(order[swap_at], order[swap_at + 1]);
  pln::ApplyRequest request{ours_series.string(), indices, info->sig, {}, "Series"};
  for (auto p : order)
    if (!deleted[p]) request.keep.push_back({info->pages[p].id});

  bool ours_ok = true;
  const double ours_s = timed([&] {
    auto saved = pln::apply_page_edits(edits, archives, request, {fs::canonical(work / "ours")}, {});
    if (!saved) {
      std::fprintf(stderr, "apply_page_edits failed: %s\n", saved.error().c_str());
      ours_ok = false;
    }
  });

  std::string drop;
  for (unsigned p = 0; p < pages; ++p)
    if (deleted[p]) drop += fmt::format(" {}", page_name(p));
  const std::string src = fx::shell_quote(mine), out = fx::shell_quote(theirs / "Vol 01.new.cbz");
  bool theirs_ok = true;
  const double theirs_s = timed([&] {
    theirs_ok =
        fx::run(fmt::format("cp {} {} && zip -q --copy {} --out {} -x{} && sync && unzip -tq {} >/dev/null && mv {} {}",
                            src, fx::shell_quote(theirs / "backup.cbz"), src, out, drop, out, out, src));
  });
  if (!ours_ok || !theirs_ok) return 1;
  std::printf("  %-58s %10.3f ms\n", "apply_page_edits (backup, rewrite, verify, commit)", ours_s * 1e3);
  std::printf("  %-58s %10.3f ms\n", "cp + zip --copy -x + sync + unzip -tq + mv (no swap)", theirs_s * 1e3);
  std::printf("  sizes: ours %.1f MB, theirs %.1f MB\n", double(fs::file_size(ours)) / 1e6,
              double(fs::file_size(mine)) / 1e6);
  std::printf("  RATIO %-52s %6.2fx   (target <= 1.0)\n", "page save vs cp + zip --copy + sync + unzip -t",
              ours_s / theirs_s);
  return 0;
}
