// The duplicate scan and deletion against the usual tools, on the same generated files in one run:
//   pagelin_dedup_bench generate WORK       300 JPEG pages (800x1200) in 10 chapter folders, 5 % planted
//                                           byte copies and 5 % near copies (q60 re-encode, 95 % size, a
//                                           small mark); a 300-entry CBZ for the deletion
//   pagelin_dedup_bench similar WORK        exact + similar (threshold 5, 1 thread) vs findimagedupes -t 90%
//   pagelin_dedup_bench exact WORK THREADS  exact only vs sha256sum of the same files, THREADS at a time
//   pagelin_dedup_bench drop WORK           3 pages out of the CBZ vs zip -d then sync of that file
// Each comparison runs in a process of its own, so the scan's hash cache starts empty.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "archive/testing/fixtures.hpp"
#include "archive/zip_writer.hpp"
#include "core/testing/bench_report.hpp"
#include "image/image.hpp"
#include "image/resample.hpp"
#include "library/library_guard.hpp"
#include "optimize/dedup_delete.hpp"
#include "optimize/dedup_scan.hpp"
#include "page_edit/store.hpp"

namespace fs = std::filesystem;
namespace fx = pln::fixtures;

namespace {

using namespace pln::bench;

// A page of its own look: random panels of flat grey with a little grain.
pln::Image page_image(std::uint32_t seed) {
  pln::Image img{800, 1200, 3, std::vector<std::uint8_t>(800 * 1200 * 3, 235)};
  std::mt19937 rng(seed);
  for (int panel = 0; panel < 7; ++panel) {
    std::uint32_t x0 = rng() % 700, y0 = rng() % 1100, w = 80 + rng() % 400, h = 80 + rng() % 500;
    std::uint8_t level = std::uint8_t(rng() % 200);
    for (std::uint32_t y = y0; y < std::min(1200u, y0 + h); ++y)
      for (std::uint32_t x = x0; x < std::min(800u, x0 + w); ++x)
        for (int c = 0; c < 3; ++c) img.pixels[(std::size_t(y) * 800 + x) * 3 + c] = level;
  }
  for (auto& p : img.pixels) p = std::uint8_t(std::clamp<int>(p + int(rng() % 9) - 4, 0, 255));
  return img;
}

std::string near_copy(const std::string& jpeg) {
  auto img = pln::decode_image(jpeg).value();
  auto small = pln::resize(img, img.width * 95 / 100, img.height * 95 / 100, pln::Filter::Triangle);
  for (std::uint32_t y = 20; y < 44; ++y)
    for (std::uint32_t x = 20; x < 44; ++x)
      for (int c = 0; c < 3; ++c) small.pixels[(std::size_t(y) * small.width + x) * 3 + c] = 0;
  return pln::encode_jpeg(small, 60).value();
}

fs::path series_of(const fs::path& work) { return work / "Bench Series"; }
fs::path page_path(const fs::path& work, int i) {
  return series_of(work) / fmt::format("Chapter {:02}", i / 30 + 1) / fmt::format("{:03}.jpg", i % 30);
}

int generate(const fs::path& work) {
  const int pages = 300, planted = pages / 20;
  std::vector<std::string> bytes(pages);
  for (int i = 0; i < pages; ++i) bytes[i] = pln::encode_jpeg(page_image(std::uint32_t(i) * 7919 + 1), 85).value();
  // The planted list is written before the pages make the folder, so the folder is made first.
  fs::create_directories(work);
  std::ofstream pairs(work / "pairs.txt");
  std::mt19937 rng(42);
  std::set<int> used;
  auto pick = [&] {
    int i;
    do i = int(rng() % pages);
    while (!used.insert(i).second);
    return i;
  };
  for (int k = 0; k < 2 * planted; ++k) {
    int source = pick(), copy = pick();
    bytes[copy] = k < planted ? bytes[source] : near_copy(bytes[source]);
    pairs << page_path(work, source).string() << '\t' << page_path(work, copy).string() << '\t'
          << (k < planted ? "byte" : "near") << '\n';
  }
  for (int i = 0; i < pages; ++i) {
    fs::create_directories(page_path(work, i).parent_path());
    fx::write_file(page_path(work, i), bytes[i]);
  }
  // The deletion's archive: 300 stored pages of about 500 KB.
  auto writer = pln::ZipWriter::create(work / "Volume.cbz").value();
  for (int i = 0; i < pages; ++i) {
    auto img = page_image(std::uint32_t(i) * 31 + 5);
    std::mt19937 grain(i);
    for (auto& p : img.pixels) p = std::uint8_t(std::clamp<int>(p + int(grain() % 61) - 30, 0, 255));
    (void)writer.add(fmt::format("{:03}.jpg", i), pln::encode_jpeg(img, 90).value(), pln::ZipMethod::Stored);
  }
  (void)writer.finish();
  std::printf("  generated %d pages, %d byte copies, %d near copies, Volume.cbz of %.1f MB\n", pages, planted, planted,
              double(fs::file_size(work / "Volume.cbz")) / 1e6);
  return 0;
}

std::vector<std::pair<std::string, std::string>> planted_pairs(const fs::path& work) {
  std::vector<std::pair<std::string, std::string>> out;
  std::ifstream in(work / "pairs.txt");
  std::string a, b, kind;
  while (std::getline(in, a, '\t') && std::getline(in, b, '\t') && std::getline(in, kind)) out.emplace_back(a, b);
  return out;
}

// Recall of the planted pairs over groups of paths, and the groups holding a page of no planted pair.
void judge(const std::string& who, const fs::path& work, const std::vector<std::vector<std::string>>& groups) {
  auto pairs = planted_pairs(work);
  std::map<std::string, std::size_t> group_of;
  for (std::size_t g = 0; g < groups.size(); ++g)
    for (const auto& p : groups[g]) group_of[p] = g;
  std::set<std::string> planted;
  std::size_t found = 0;
  for (const auto& [a, b] : pairs) {
    planted.insert(a), planted.insert(b);
    if (group_of.contains(a) && group_of.contains(b) && group_of[a] == group_of[b]) ++found;
  }
  std::size_t stray = 0;
  for (const auto& g : groups)
    for (const auto& p : g)
      if (!planted.contains(p)) {
        ++stray;
        std::printf("    %s: group joins unplanted page %s\n", who.c_str(), p.c_str());
        break;
      }
  std::printf("  %-12s recall %5.1f %% (%zu of %zu planted pairs), %zu group(s) with unplanted pages\n", who.c_str(),
              100.0 * double(found) / double(pairs.size()), found, pairs.size(), stray);
}

std::string run_output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

std::vector<std::vector<std::string>> our_groups(const pln::DuplicateScan& scan) {
  std::vector<std::vector<std::string>> out;
  for (const auto& g : scan.groups) {
    auto& paths = out.emplace_back();
    for (const auto& p : g.pages) paths.push_back(p.entry);
  }
  return out;
}

int similar(const fs::path& work) {
  pln::ArchiveCache archives;
  pln::StopFlag stop;
  pln::DedupRun run{&stop, {}, {}};
  pln::DuplicateScan scan;
  double ours = seconds([&] {
    scan = pln::scan_duplicates(archives, series_of(work).string(), {true, true, 5, 1}, run).value();
  });
  std::string listing;
  double theirs = seconds([&] {
    listing = run_output("findimagedupes -q -t 90% -R " + fx::shell_quote(series_of(work)) + " 2>/dev/null");
  });
  std::vector<std::vector<std::string>> their_groups;
  std::istringstream lines(listing);
  std::string line;
  // One group per line, paths separated by spaces; the generated paths hold one space each ("Bench Series",
  // "Chapter NN"), so paths are cut at the series folder's start.
  const std::string root = series_of(work).string();
  while (std::getline(lines, line)) {
    auto& g = their_groups.emplace_back();
    for (std::size_t at = line.find(root); at != std::string::npos;) {
      std::size_t next = line.find(root, at + 1);
      std::string path = line.substr(at, next == std::string::npos ? std::string::npos : next - at);
      while (!path.empty() && path.back() == ' ') path.pop_back();
      g.push_back(path);
      at = next;
    }
  }
  report("scan_duplicates exact+similar, threshold 5, 1 thread", ours);
  report("findimagedupes -q -t 90%", theirs);
  ratio("duplicate scan vs findimagedupes", ours, theirs);
  judge("ours", work, our_groups(scan));
  judge("findimagedupes", work, their_groups);
  return 0;
}

int exact(const fs::path& work, unsigned threads) {
  pln::ArchiveCache archives;
  pln::StopFlag stop;
  pln::DedupRun run{&stop, {}, {}};
  double ours = seconds([&] {
    (void)pln::scan_duplicates(archives, series_of(work).string(), {true, false, 5, threads}, run);
  });
  double theirs = seconds([&] {
    (void)run_output(fmt::format("find {} -type f -print0 | xargs -0 -P {} -n 20 sha256sum >/dev/null",
                                 fx::shell_quote(series_of(work)), threads));
  });
  report(fmt::format("scan_duplicates exact only, {} thread(s)", threads), ours);
  report(fmt::format("sha256sum, {} at a time", threads), theirs);
  ratio("exact scan vs sha256sum", ours, theirs);
  return 0;
}

int drop(const fs::path& work) {
  const fs::path ours_cbz = work / "ours" / "Volume.cbz", theirs_cbz = work / "theirs" / "Volume.cbz";
  for (const auto& p : {ours_cbz, theirs_cbz}) {
    fs::create_directories(p.parent_path());
    fs::copy_file(work / "Volume.cbz", p, fs::copy_options::overwrite_existing);
  }
  (void)run_output("sync");
  const std::vector<std::string> names = {"010.jpg", "150.jpg", "290.jpg"};
  std::vector<pln::PageSel> sel;
  for (const auto& n : names) sel.push_back({ours_cbz.string(), n, true});
  auto roots = pln::canonical_roots({(work / "ours").string()});
  pln::PageEditStore edits;
  pln::open_page_edit_store(edits, work / "data");  // the original is kept there for undo, as a user has it
  pln::DuplicateDeletion result;
  double ours = seconds([&] { result = pln::delete_duplicate_pages(edits, sel, roots, pln::move_to_trash); });
  double theirs = seconds([&] {
    (void)run_output(fmt::format("zip -q -d {} 010.jpg 150.jpg 290.jpg && sync {}", fx::shell_quote(theirs_cbz),
                                 fx::shell_quote(theirs_cbz)));
  });
  if (result.deleted != 3) std::printf("  deletion failed: %zu warnings\n", result.warnings.size());
  report("delete_duplicate_pages, 3 of 300 entries (fsynced, original kept for undo)", ours);
  report("zip -d, then sync of the file", theirs);
  ratio("page deletion vs zip -d + sync", ours, theirs);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return pln::bench::usage("pagelin_dedup_bench", "generate|similar|exact|drop WORK [THREADS]");
  const std::string verb = argv[1];
  const fs::path work = argv[2];
  if (verb == "generate") return generate(work);
  if (verb == "similar") return similar(work);
  if (verb == "exact") return exact(work, argc > 3 ? unsigned(std::stoul(argv[3])) : 1u);
  if (verb == "drop") return drop(work);
  return 2;
}
