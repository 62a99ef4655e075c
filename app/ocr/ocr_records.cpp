/*
 * Writes the recognition records as JSON and supplies the comparison and extremes for values that
 * may not be numbers. Each number of a record passes through json_number.
 */
#include "ocr/ocr_records.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace pln {

Json json_number(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

Json json_number(float v) {
  if (!std::isfinite(v)) return nullptr;
  char buffer[32];
  // to_chars writes no terminator, and strtod below needs one.
  auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
  *end = '\0';
  return std::strtod(buffer, nullptr);
}

std::vector<OcrRect> rects_of(std::span<const OcrBox> boxes) {
  std::vector<OcrRect> rects;
  rects.reserve(boxes.size());
  for (const auto& b : boxes) rects.push_back(rect_of(b));
  return rects;
}

Json rect_json(const OcrRect& r) {
  return Json::array({json_number(r.x), json_number(r.y), json_number(r.w), json_number(r.h)});
}

void to_json(Json& j, const OcrLine& line) {
  j = Json{{"text", line.text},        {"x", json_number(line.x)}, {"y", json_number(line.y)},
           {"w", json_number(line.w)}, {"h", json_number(line.h)}, {"confidence", json_number(line.confidence)}};
}

void to_json(Json& j, const OcrBox& box) {
  j = Json{{"text", box.text},
           {"x", json_number(box.x)},
           {"y", json_number(box.y)},
           {"w", json_number(box.w)},
           {"h", json_number(box.h)}};
  if (box.outline) j["outline"] = rect_json(*box.outline);
}

bool total_less(double a, double b) {
  auto key = [](double v) {
    auto bits = std::bit_cast<std::int64_t>(v);
    // For a negative value the shifts give a mask of all bits but the sign, and flipping those
    // makes larger magnitudes smaller integers. Positive values keep their bits. So -0 becomes -1
    // and sorts just before +0, which is 0.
    return bits ^ std::int64_t(std::uint64_t(bits >> 63) >> 1);
  };
  return key(a) < key(b);
}

double min_number(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); }
double max_number(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }

}  // namespace pln
