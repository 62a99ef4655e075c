// The records of text recognition: recognised lines and the text boxes made from them. Every place is
// x, y, w, h: left edge, top edge, width and height as fractions of the image's width and height.
#pragma once
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace pln {

struct OcrRect {
  double x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const OcrRect&, const OcrRect&) = default;
};

struct OcrLine {
  std::string text;  // the line's words joined with one space
  double x = 0, y = 0, w = 0, h = 0;
  float confidence = 1.0f;  // 0 to 1
};

struct OcrBox {
  std::optional<OcrRect> outline;  // the bubble's inner rectangle, when known
  std::string text;
  double x = 0, y = 0, w = 0, h = 0;
  // For typesetting translations, never sent: the median line height, the median character width per
  // line height (times H / W), and whether the lettering is in capitals.
  double line_h = 0;
  double pitch = 0;
  bool caps = false;
};

inline OcrRect rect_of(const OcrBox& b) { return {b.x, b.y, b.w, b.h}; }
inline OcrRect rect_of(const OcrLine& l) { return {l.x, l.y, l.w, l.h}; }
std::vector<OcrRect> rects_of(std::span<const OcrBox> boxes);

// A number as every record writes it: not finite is null; a 32-bit value with its own shortest digits
// (0.15, not 0.15000000596).
Json json_number(double v);
Json json_number(float v);
// [x, y, w, h] with json_number's values.
Json rect_json(const OcrRect& r);

void to_json(Json& j, const OcrLine& line);
void to_json(Json& j, const OcrBox& box);

// Stable sorts and extremes of the grouping use the total order of 64-bit floats (-NaN first, NaN last)
// and extremes that pass over a value that is not a number.
bool total_less(double a, double b);
double min_number(double a, double b);
double max_number(double a, double b);

}  // namespace pln
