// Recognition of generated bubble pages through recognize_image on T threads against the tesseract
// command, once per page, T at a time with xargs, with the same settings.
//   pagelin_ocr_bench generate DIR COUNT   writes COUNT 1200x1800 pages, English and Japanese by turns
//   pagelin_ocr_bench compare DIR THREADS  times both on every page of DIR and prints the ratio
//   pagelin_ocr_bench pages DIR THREADS    times recognize_page of every page of DIR as one chapter, cold
//                                          and then warm (cached), against the same command once per page
//   pagelin_ocr_bench shell DIR CLI COUNT  times one `CLI invoke ocr_page` process per comic page (engine
//                                          loading included) against one tesseract command on the same page
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/parallel.hpp"
#include "core/testing/bench_report.hpp"
#include "ocr/ocr_lang.hpp"
#include "ocr/page_recognition.hpp"
#include "ocr/recognize.hpp"
#include "ocr/testing/comic_page.hpp"
#include "ocr/testing/rendered_text.hpp"
#include "platform/read_file.hpp"

namespace fs = std::filesystem;
using pln::test_text::Bubble;
using pln::test_text::Text;

namespace {

// Each entry is one bubble's lettering, one string per line. generate picks entries with an index
// modulo 6, so both this list and the Japanese one must keep at least six.
const std::vector<std::vector<std::string>> kEnglish{{"WHAT ARE YOU", "DOING HERE?"},
                                                     {"I TOLD YOU", "ALREADY!"},
                                                     {"WE HAVE TO", "GO NOW,", "BEFORE IT'S LATE."},
                                                     {"WAIT FOR ME!"},
                                                     {"THAT'S NOT", "WHAT I MEANT..."},
                                                     {"HOLD ON", "A SECOND."}};
const std::vector<std::vector<std::string>> kJapanese{{"\u4f55\u3092\u3057\u3066\u3044\u308b\u306e\uff1f"},
                                                      {"\u3082\u3046\u9045\u3044\u3088\uff01"},
                                                      {"\u5f85\u3063\u3066\u304f\u3060\u3055\u3044"},
                                                      {"\u672c\u5f53\u306b\u305d\u3046\u601d\u3046\uff1f"},
                                                      {"\u884c\u3053\u3046\u304b"},
                                                      {"\u5927\u4e08\u592b\u3060\u3088"}};

// A zero or negative COUNT still creates the directory but writes no page. The "-jpn" or "-eng"
// ending of each file name is what compare, pages and the shell commands later read to choose the
// language.
int generate(const fs::path& dir, int count) {
  fs::create_directories(dir);
  for (int i = 0; i < count; ++i) {
    bool japanese = i % 2 == 1;
    std::vector<Text> texts;
    std::vector<Bubble> bubbles;
    // Six bubbles in a 2 x 3 grid, each with a few lines of text.
    for (int b = 0; b < 6; ++b) {
      // Integer division gives the row and the remainder the column: b = 3 lands at column 1, row
      // 1, so its centre is (900, 900) on the 1200 x 1800 page.
      double cx = 300 + (b % 2) * 600, cy = 300 + (b / 2) * 600;
      bubbles.push_back(Bubble{cx, cy, 250, 200, 5});
      // The page number shifts the choice, so neighbouring pages hold the same phrases in
      // different bubbles: page 2 starts with phrase 2, and its bubble 4 wraps round to phrase 0.
      const auto& lines = (japanese ? kJapanese : kEnglish)[(i + b) % 6];
      // Lines are 50 pixels apart, starting 70 above the centre: in a bubble centred at y = 300,
      // three lines get y = 230, 280 and 330.
      for (std::size_t l = 0; l < lines.size(); ++l)
        texts.push_back(Text{lines[l], int(cx) - 170, int(cy) - 70 + int(l) * 50, 36,
                             japanese ? pln::test_text::kJapaneseFont : pln::test_text::kLatinFont});
    }
    auto page = pln::test_text::render_page(1200, 1800, texts, bubbles);
    char name[64];
    // Three padded digits make the sorted order of names the numeric order up to page 999.
    std::snprintf(name, sizeof name, "page-%03d-%s.png", i, japanese ? "jpn" : "eng");
    std::ofstream(dir / name, std::ios::binary) << page.png;
  }
  return 0;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs the same pages first in this process and then as separate commands, each with its own
// clock. The exit code is 0 when no page failed on either side; the ratio is printed but does not
// decide it.
int compare(const fs::path& dir, unsigned threads) {
  std::vector<fs::path> pages;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().extension() == ".png") pages.push_back(entry.path());
  std::sort(pages.begin(), pages.end());
  std::vector<std::string> bytes;
  // Pages are read before the clock starts, so our time holds no file reading, while the command's
  // time includes it. An unreadable page becomes an empty string instead of being skipped, which
  // keeps bytes[i] belonging to pages[i].
  for (const auto& page : pages) bytes.push_back(pln::read_regular_file(page, 1u << 30).value_or(""));

  auto start = std::chrono::steady_clock::now();
  // The worker threads add to these together, hence atomics.
  std::atomic<std::size_t> lines{0}, failures{0};
  pln::for_each_parallel(pages.size(), threads, [&](std::size_t i) {
    // The scope object lives for one page, so the language is chosen anew for each, as the pages
    // alternate.
    pln::OcrLangScope lang(pages[i].string().ends_with("-jpn.png") ? "ja" : "en");
    auto result = pln::recognize_image(bytes[i]);
    if (result)
      lines += result->size();
    else
      ++failures;
  });
  double ours = seconds_since(start);

  // OMP_THREAD_LIMIT=1 holds each tesseract process to one thread, so xargs -P alone sets how many
  // threads work at once. The case statement picks the language from the same file name ending as
  // the loop above.
  std::string command = "cd '" + dir.string() + "' && ls *.png | OMP_THREAD_LIMIT=1 xargs -P " +
                        std::to_string(threads) +
                        " -I{} sh -c 'case {} in *-jpn.png) l=jpn;; *) l=eng;; esac; "
                        "tesseract {} - -l $l --psm 11 -c edges_children_count_limit=5 >/dev/null 2>&1'";
  start = std::chrono::steady_clock::now();
  // The pipeline's status is that of xargs, which is non-zero as soon as one of its commands
  // fails.
  int status = std::system(command.c_str());
  double theirs = seconds_since(start);

  std::printf("ocr: %zu pages on %u threads, %zu lines, %zu failures\n", pages.size(), threads, lines.load(),
              failures.load());
  // Below 1 means recognize_image was faster: 3.5 s against 5.0 s prints 0.70, which just meets
  // the target.
  std::printf("  recognize_image  %.2f s\n  tesseract        %.2f s%s\n  ratio            %.2f (target <= 0.7)\n", ours,
              theirs, status == 0 ? "" : " (failed)", ours / theirs);
  return failures == 0 && status == 0 ? 0 : 1;
}

// The Tesseract engines of the calling thread, with every recognition counted.
std::atomic<std::uint64_t> engine_calls{0};

// Forwards to `inner`, which it does not own and which must be set before any call. Only recognize
// is counted; asking for the maximum dimension is not.
class CountingEngine final : public pln::OcrEngine {
 public:
  pln::OcrEngine* inner = nullptr;
  std::optional<std::uint32_t> max_image_dimension() override { return inner->max_image_dimension(); }
  pln::Result<std::vector<pln::EngineLine>> recognize(const pln::OcrBitmap& bitmap) override {
    ++engine_calls;
    return inner->recognize(bitmap);
  }
};

class CountingEngines final : public pln::OcrEngineSource {
 public:
  pln::OcrEngine* engine_for(std::string_view tag) override {
    // One wrapper per thread, so no two threads write the same `inner`. It serves every language:
    // the next call on the same thread redirects the pointer handed out before.
    thread_local CountingEngine engine;
    engine.inner = pln::tesseract_engines().engine_for(tag);
    // A missing engine is passed on as null rather than as a wrapper around nothing.
    return engine.inner ? &engine : nullptr;
  }
};

// Returns the seconds taken, or -1 when any page failed, which pages() prints as failed and turns
// into exit code 1. The command is that of compare without its edges_children_count_limit setting.
double run_cli(const fs::path& dir, unsigned threads) {
  std::string command = "cd '" + dir.string() + "' && ls *.png | OMP_THREAD_LIMIT=1 xargs -P " +
                        std::to_string(threads) +
                        " -I{} sh -c 'case {} in *-jpn.png) l=jpn;; *) l=eng;; esac; "
                        "tesseract {} - -l $l --psm 11 >/dev/null 2>&1'";
  auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) return -1;
  return seconds_since(start);
}

// recognize_page addresses a page by series, chapter and page index, so the images are first
// copied into a one-chapter series below DIR. The two passes then share the same archive cache and
// engines.
int pages(const fs::path& dir, unsigned threads) {
  std::vector<fs::path> files;
  // The iteration does not descend into folders, so copies left under "series" by an earlier run
  // are not taken as further pages.
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().extension() == ".png") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  const fs::path chapter = dir / "series" / "Chapter 1";
  fs::create_directories(chapter);
  for (const auto& f : files) fs::copy_file(f, chapter / f.filename(), fs::copy_options::overwrite_existing);
  const std::string series = (dir / "series").string();

  CountingEngines engines;
  pln::ArchiveCache archives;
  std::atomic<std::size_t> boxes{0}, failures{0};
  // One timed run over the chapter. The index i serves both as page index and as position in
  // `files`, from which the language comes, so chapter and list must have the same order. The
  // totals keep adding up over both passes.
  auto pass = [&] {
    auto start = std::chrono::steady_clock::now();
    pln::for_each_parallel(files.size(), threads, [&](std::size_t i) {
      const bool japanese = files[i].string().ends_with("-jpn.png");
      auto result = pln::recognize_page(archives, 0, series, 0, i, false, japanese ? "ja" : "en", engines);
      if (result)
        boxes += result->size();
      else
        ++failures;
    });
    return seconds_since(start);
  };
  const double cold = pass();
  // Read between the passes, so the calls per page describe the cold pass alone: 37 calls over 10
  // pages print 3.7.
  const std::uint64_t calls = engine_calls.load();
  const double warm = pass();
  const double cli = run_cli(dir, threads);
  const double n = double(files.size());
  // Boxes were added up over two passes, so half the total is one pass's count; the failures
  // printed are those of both.
  std::printf("ocr pages: %zu pages on %u threads, %zu boxes, %zu failures\n", files.size(), threads, boxes.load() / 2,
              failures.load());
  std::printf("  engine calls per page   %.1f\n", double(calls) / n);
  std::printf("  recognize_page cold     %.1f ms a page\n", cold * 1000 / n);
  std::printf("  recognize_page warm     %.3f ms a page\n", warm * 1000 / n);
  std::printf("  tesseract --psm 11      %.1f ms a page%s\n", cli * 1000 / n, cli < 0 ? " (failed)" : "");
  std::printf("  ratio cold / tesseract  %.2f\n", cold / cli);
  return failures == 0 && cli > 0 ? 0 : 1;
}

// COUNT comic pages, English and Japanese by turns, each recognised by its own pagelin-cli process one after
// another, against one tesseract command per page; both keep OpenMP to one thread.
int shell(const fs::path& dir, const std::string& cli, int count) {
  // The comic pages go into a chapter of their own, separate from the one pages() builds, and are
  // all written before any timing starts.
  const fs::path chapter = dir / "comic" / "Chapter 1";
  fs::create_directories(chapter);
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    char name[32];
    // The padded name makes page i of the chapter the i-th file, which the pageIndex sent below
    // relies on.
    std::snprintf(name, sizeof name, "%03d.png", i);
    std::ofstream(chapter / name, std::ios::binary) << pln::test_text::ComicPage(i % 2 == 1, unsigned(i)).png;
    names.push_back(name);
  }
  double ours = 0, theirs = 0;
  std::size_t failures = 0;
  for (int i = 0; i < count; ++i) {
    const bool japanese = i % 2 == 1;
    // The JSON argument stands in single quotes, so the shell leaves its double quotes alone. The
    // pipeline's status is grep's: the call succeeds only if some output line begins with "OK ",
    // whatever the CLI's own exit code.
    const std::string invoke = "OMP_THREAD_LIMIT=1 '" + cli + "' invoke ocr_page '{\"path\":\"" +
                               (dir / "comic").string() + "\",\"chapterIndex\":0,\"pageIndex\":" + std::to_string(i) +
                               ",\"rtl\":" + (japanese ? "true" : "false") + ",\"lang\":\"" + (japanese ? "ja" : "en") +
                               "\"}' | grep -q '^OK '";
    auto start = std::chrono::steady_clock::now();
    // The comparison adds 1 for a failed run. Both commands add to the same count, so one page can
    // contribute two failures.
    failures += std::system(invoke.c_str()) != 0;
    ours += seconds_since(start);
    const std::string tesseract = "OMP_THREAD_LIMIT=1 tesseract '" + (chapter / names[std::size_t(i)]).string() +
                                  "' - -l " + (japanese ? "jpn" : "eng") + " --psm 11 >/dev/null 2>&1";
    start = std::chrono::steady_clock::now();
    failures += std::system(tesseract.c_str()) != 0;
    theirs += seconds_since(start);
  }
  // Dividing by count below needs it to be at least 1, which main ensures.
  std::printf("ocr_page from a shell: %d comic pages, one process each, %zu failures\n", count, failures);
  std::printf("  pagelin-cli invoke ocr_page  %.0f ms a page\n", ours * 1000 / count);
  std::printf("  tesseract --psm 11           %.0f ms a page\n", theirs * 1000 / count);
  std::printf("  ratio                        %.2f (target at most 6)\n", ours / theirs);
  return failures == 0 ? 0 : 1;
}

}  // namespace

// Each mode needs its exact number of arguments; anything else ends in the usage text. atoi gives
// 0 for a word, so THREADS of "0" or "abc" becomes 1, as does the shell mode's COUNT.
int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "generate") return generate(argv[2], std::atoi(argv[3]));
  if (argc == 4 && std::string_view(argv[1]) == "compare")
    return compare(argv[2], unsigned(std::max(1, std::atoi(argv[3]))));
  if (argc == 4 && std::string_view(argv[1]) == "pages")
    return pages(argv[2], unsigned(std::max(1, std::atoi(argv[3]))));
  if (argc == 5 && std::string_view(argv[1]) == "shell")
    return shell(argv[2], argv[3], std::max(1, std::atoi(argv[4])));
  return pln::bench::usage("pagelin_ocr_bench",
                           "generate DIR COUNT | compare DIR THREADS | pages DIR THREADS | shell DIR CLI COUNT");
}
