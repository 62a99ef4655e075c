// A comic page with known lettering for the recognition tests and benchmarks: two framed panels on an
// 800 × 1100 page, the upper holding two balloons side by side above one below, the lower a diagonal
// stroke of artwork. Each balloon holds two lines of random words.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "ocr/testing/rendered_text.hpp"

namespace pln::test_text {

struct ComicPage {
  static constexpr std::uint32_t W = 800, H = 1100;
  std::vector<Bubble> bubbles{{210, 170, 170, 105, 4}, {590, 170, 170, 105, 4}, {400, 400, 200, 105, 4}};
  std::vector<std::string> texts;  // one per balloon, without the line break
  std::string png;

  // Capitals in DejaVu Sans Bold, or kana and kanji in Noto Sans CJK JP; the same seed draws the same words.
  ComicPage(bool japanese, unsigned seed);
};

}  // namespace pln::test_text
