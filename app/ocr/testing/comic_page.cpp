/*
 * Draws random words from a fixed list into the balloons and has render_page turn them, the
 * balloon outlines and the panel frames into a PNG. The expected text of each balloon is stored at
 * the balloon's own index.
 */
#include "ocr/testing/comic_page.hpp"

#include <random>
#include <utility>

namespace pln::test_text {

ComicPage::ComicPage(bool japanese, unsigned seed) {
  static const std::vector<std::string> latin{"TIME", "BACK", "NEVER", "HOUSE", "WATER", "NIGHT", "LIGHT",
                                              "ROAD", "DOOR", "WORLD", "SMALL", "GREAT", "RIVER", "STONE"};
  static const std::vector<std::string> kana{"\u3042\u308a\u304c\u3068\u3046",
                                             "\u5927\u4e08\u592b",
                                             "\u5f85\u3063\u3066",
                                             "\u884c\u3053\u3046",
                                             "\u672c\u5f53\u306b",
                                             "\u4eca\u65e5\u306f",
                                             "\u305f\u3076\u3093"};
  const auto& words = japanese ? kana : latin;
  std::mt19937 random(seed);
  // Reducing the generator's raw output avoids the standard distributions, whose results differ
  // between library implementations.
  auto pick = [&] { return words[random() % words.size()]; };
  std::vector<Text> lettering;
  for (const auto& b : bubbles) {
    const std::string first = pick() + (japanese ? "" : " ") + pick();
    const std::string second = pick() + (japanese ? "\u3002" : "!");
    // Nothing marks the break: NEVER HOUSE above TIME! is kept as NEVER HOUSETIME!, so a
    // comparison has to disregard it.
    texts.push_back(first + second);
    lettering.push_back(
        Text{first + "\n" + second, int(b.cx - 120), int(b.cy - 36), 28, japanese ? kJapaneseFont : kLatinFont});
  }
  std::vector<Stroke> strokes;
  // The frames leave 20 pixels between 540 and 560, of which the 5-pixel lines, centred on those
  // edges, leave 15 white.
  for (auto [top, bottom] : {std::pair{20.0, 540.0}, {560.0, 1080.0}}) {
    strokes.push_back({20, top, 780, top, 5});
    strokes.push_back({780, top, 780, bottom, 5});
    strokes.push_back({780, bottom, 20, bottom, 5});
    strokes.push_back({20, bottom, 20, top, 5});
  }
  strokes.push_back({80, 620, 720, 1020, 6});
  png = render_page(W, H, lettering, bubbles, strokes).png;
}

}  // namespace pln::test_text
