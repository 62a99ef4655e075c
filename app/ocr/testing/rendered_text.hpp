// Pages with known text for the recognition tests and benchmarks: black lettering on white, drawn with
// Pango and Cairo in the fonts install-deps provides, with where each text's ink landed.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace pln::test_text {

inline constexpr const char* kLatinFont = "DejaVu Sans Bold";
inline constexpr const char* kJapaneseFont = "Noto Sans CJK JP Bold";

struct Text {
  std::string text;
  int x = 0, y = 0;  // top left of the layout
  double size = 28;  // pixels
  std::string font = kLatinFont;
};

// An ellipse outline, as a speech bubble is drawn.
struct Bubble {
  double cx = 0, cy = 0, rx = 0, ry = 0;
  double stroke = 4;
};

// A straight stroke of artwork or a panel's frame side.
struct Stroke {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  double width = 4;
};

struct Ink {
  int left = 0, top = 0, right = 0, bottom = 0;
};

struct Page {
  std::string png;
  std::vector<Ink> ink;  // one per text, in order
};

// Texts may hold line breaks. Strokes are drawn first, then bubbles, then texts.
Page render_page(std::uint32_t width, std::uint32_t height, const std::vector<Text>& texts,
                 const std::vector<Bubble>& bubbles = {}, const std::vector<Stroke>& strokes = {});

}  // namespace pln::test_text
