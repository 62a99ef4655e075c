// Laying out translated pages against reading them: typeset_page (decode, lettering styles, balloon shapes
// with their masks) of generated pages whose text blocks are known, against `tesseract PAGE - --psm 11` on
// the same pages, each page once, one after another.
//   pagelin_typeset_bench DIR COUNT   writes COUNT 1600 × 2400 pages of 12 balloons each into DIR and times both
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/testing/bench_report.hpp"
#include "ocr/testing/rendered_text.hpp"
#include "translate/translate_page.hpp"

namespace fs = std::filesystem;
using pln::test_text::Bubble;
using pln::test_text::Text;

namespace {

const std::vector<std::string> kLines{"WHAT ARE YOU\nDOING HERE?", "I TOLD YOU\nALREADY!",
                                      "WE HAVE TO\nGO NOW!",       "WAIT FOR ME!",
                                      "THAT'S NOT\nIT...",         "HOLD ON\nA SECOND."};

struct Page {
  fs::path file;
  std::string png;
  std::vector<pln::OcrBox> boxes;
};

// The boxes come from the ink rectangles the renderer reports, so typeset_page gets known blocks
// and its time holds no text recognition.
Page make_page(const fs::path& dir, int index) {
  constexpr std::uint32_t W = 1600, H = 2400;
  std::vector<Text> texts;
  std::vector<Bubble> bubbles;
  for (int b = 0; b < 12; ++b) {  // a 3 × 4 grid of balloons
    // Balloon 7 is in column 1 and row 2, so its centre is 270 + 530 = 800 across and 300 + 1200 =
    // 1500 down.
    const double cx = 270 + (b % 3) * 530, cy = 300 + (b / 3) * 600;
    bubbles.push_back(Bubble{cx, cy, 240, 170, 5});
    // Twelve balloons use each of the six lines twice, and the next page starts one line further
    // on.
    texts.push_back(Text{kLines[std::size_t(index + b) % kLines.size()], int(cx) - 150, int(cy) - 50, 40});
  }
  auto rendered = pln::test_text::render_page(W, H, texts, bubbles);
  Page page{dir / ("page-" + std::to_string(index) + ".png"), std::move(rendered.png), {}};
  // Rectangle i is paired with text i, so the renderer must report the ink in the order of the
  // texts.
  for (std::size_t i = 0; i < rendered.ink.size(); ++i) {
    const auto& ink = rendered.ink[i];
    pln::OcrBox box;
    box.text = texts[i].text;
    // Boxes are fractions of the page: ink 400 pixels wide gives w = 0.25.
    box.x = double(ink.left) / W, box.y = double(ink.top) / H;
    box.w = double(ink.right - ink.left) / W, box.h = double(ink.bottom - ink.top) / H;
    box.line_h = 48.0 / H;
    box.caps = true;
    page.boxes.push_back(box);
  }
  // The stream is a temporary and closes at the end of this statement, so the page is on disk
  // before tesseract opens it.
  std::ofstream(page.file, std::ios::binary) << page.png;
  return page;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return pln::bench::usage(argv[0], "DIR COUNT");
  const fs::path dir = argv[1];
  fs::create_directories(dir);
  std::vector<Page> pages;
  // All pages are drawn before the first clock starts, so drawing counts in neither time.
  for (int i = 0; i < std::atoi(argv[2]); ++i) pages.push_back(make_page(dir, i));

  std::size_t bubbles = 0, shapes = 0;
  auto start = std::chrono::steady_clock::now();
  for (const auto& page : pages) {
    std::vector<std::string> translations;
    // The original text serves as its own translation, so no translator is needed.
    for (const auto& box : page.boxes) translations.push_back(box.text);
    const auto typeset = pln::typeset_page(page.png, page.boxes, translations);
    bubbles += typeset.size();
    for (const auto& b : typeset) shapes += b["shape"].is_object();
  }
  const double ours = seconds_since(start);

  start = std::chrono::steady_clock::now();
  int failures = 0;
  // Tesseract is held to one thread. Its time includes starting a process and reading the file for
  // each page, and any status other than 0 counts as a failure.
  for (const auto& page : pages)
    failures +=
        std::system(("OMP_THREAD_LIMIT=1 tesseract '" + page.file.string() + "' - --psm 11 >/dev/null 2>&1").c_str()) !=
        0;
  const double theirs = seconds_since(start);

  std::printf("typeset: %zu pages, %zu bubbles, %zu with a balloon shape\n", pages.size(), bubbles, shapes);
  std::printf("  typeset_page           %.1f ms a page\n", ours * 1000 / double(pages.size()));
  std::printf("  tesseract --psm 11     %.1f ms a page%s\n", theirs * 1000 / double(pages.size()),
              failures ? " (failed)" : "");
  std::printf("  ratio                  %.3f (target at most 0.1)\n", ours / theirs);
  // The exit status makes this a check: against 400 ms for tesseract, 40 ms passes and 50 ms does
  // not, and one balloon without a shape is enough to fail.
  return failures == 0 && shapes == bubbles && ours <= 0.1 * theirs ? 0 : 1;
}
