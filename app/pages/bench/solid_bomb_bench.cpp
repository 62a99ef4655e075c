// Solid 7z archives that unpack far more than they weigh, read through the page road with the program's
// own limits and read budget:
//   pagelin_solid_bomb_bench WORK_FOLDER
// forty zero-filled 127 MiB pages, and a 10 GiB entry before the pages; the time of each answer (first and
// again), what was unpacked and what the extraction cache holds afterwards. `7zz e -so` of the same page
// is the reference. The archives are made from sparse files, so they cost no disk beside themselves.
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "archive/archive_cache.hpp"
#include "archive/testing/fixtures.hpp"
#include "core/testing/bench_report.hpp"
#include "pages/page_access.hpp"

namespace fs = std::filesystem;
namespace fx = pln::fixtures;

namespace {

using namespace pln::bench;

// A solid 7z (one block, fastest level) of sparse files: `entries` names and their sizes.
bool make_sparse_7z(const fs::path& archive, const std::vector<std::pair<std::string, std::string>>& entries) {
  if (fs::exists(archive)) return true;
  const fs::path staging = archive.parent_path() / (archive.filename().string() + ".files");
  fs::create_directories(staging);
  std::string names;
  for (const auto& [name, size] : entries) {
    if (!fx::run("truncate -s " + size + " " + fx::shell_quote(staging / name))) return false;
    names += " " + fx::shell_quote(name);
  }
  const bool made = fx::run("cd " + fx::shell_quote(staging) + " && 7zz a -bd -bso0 -bsp0 -t7z -ms=10000f1000g -mx1 " +
                            fx::shell_quote(archive) + names);
  fs::remove_all(staging);
  return made;
}

pln::ChapterSource chapter_of(const fs::path& archive) {
  pln::ChapterSource s;
  s.path = archive;
  s.kind = pln::ChapterKind::Archive;
  return s;
}

void read_twice(pln::ArchiveCache& cache, const pln::ChapterSource& source, std::size_t page, const fs::path& root) {
  const auto pages = pln::list_page_entries(cache, source);
  if (page >= pages.size()) {
    std::printf("  page %zu is not listed (%zu pages)\n", page, pages.size());
    return;
  }
  for (const char* when : {"first", "again"}) {
    const std::uint64_t before = cache.unpacked_bytes();
    bool answered = false;
    const double s = seconds([&] { answered = pln::read_page(cache, source, pages[page]).has_value(); });
    std::printf("  page %-3zu %-5s %-8s %9.3f s, %7.0f MiB unpacked, cache %5.0f MiB\n", page, when,
                answered ? "answered" : "refused", s, (cache.unpacked_bytes() - before) / 1048576.0,
                pln::archive_cache_bytes(root) / 1048576.0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return pln::bench::usage("pagelin_solid_bomb_bench", "WORK_FOLDER");
  const fs::path work = fs::absolute(argv[1]);
  fs::create_directories(work);

  std::vector<std::pair<std::string, std::string>> zeros;
  for (int i = 0; i < 40; ++i) zeros.push_back({fmt::format("zero-{:02}.png", i), "127M"});
  const fs::path bomb = work / "bomb.cb7", big = work / "big-entry.cb7";
  std::printf("making a solid 7z of forty zero-filled 127 MiB pages ...\n");
  if (!make_sparse_7z(bomb, zeros)) return 1;
  std::printf("making a solid 7z with a 10 GiB entry before three pages ...\n");
  if (!make_sparse_7z(big, {{"00.png", "1M"}, {"01.bin", "10G"}, {"02.png", "1M"}, {"03.png", "1M"}})) return 1;
  std::printf("  %.1f MB and %.1f MB\n\n", fs::file_size(bomb) / 1e6, fs::file_size(big) / 1e6);

  const fs::path root = work / "cache" / "archives";
  fs::remove_all(work / "cache");
  pln::ArchiveCache cache(root);  // the program's limits and read budget
  std::printf("forty zero-filled pages (read budget %.0f MiB)\n", pln::kArchiveReadBudget / 1048576.0);
  const auto bomb_source = chapter_of(bomb);
  read_twice(cache, bomb_source, 3, root);
  read_twice(cache, bomb_source, 15, root);  // the last page the budget reaches
  read_twice(cache, bomb_source, 39, root);
  const double reference = seconds([&] { fx::run("7zz e -so " + fx::shell_quote(bomb) + " zero-03.png > /dev/null"); });
  std::printf("  %-42s %9.3f s\n\n", "7zz e -so bomb.cb7 zero-03.png", reference);

  std::printf("a 10 GiB entry before the pages\n");
  const auto big_source = chapter_of(big);
  read_twice(cache, big_source, 0, root);
  read_twice(cache, big_source, 2, root);
  const double big_reference = seconds([&] { fx::run("7zz e -so " + fx::shell_quote(big) + " 03.png > /dev/null"); });
  std::printf("  %-42s %9.3f s\n", "7zz e -so big-entry.cb7 03.png", big_reference);
  return 0;
}
