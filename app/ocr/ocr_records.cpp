#include "ocr/ocr_records.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace pln {
namespace {

Json number(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

// A 32-bit confidence written with its own shortest digits (0.9123, not 0.91229999065399).
Json number(float v) {
  if (!std::isfinite(v)) return nullptr;
  char buffer[32];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
  *end = '\0';
  return std::strtod(buffer, nullptr);
}

}  // namespace

void to_json(Json& j, const OcrLine& line) {
  j = Json{{"text", line.text},   {"x", number(line.x)}, {"y", number(line.y)},
           {"w", number(line.w)}, {"h", number(line.h)}, {"confidence", number(line.confidence)}};
}

void to_json(Json& j, const OcrBox& box) {
  j = Json{{"text", box.text}, {"x", number(box.x)}, {"y", number(box.y)}, {"w", number(box.w)}, {"h", number(box.h)}};
  if (box.outline)
    j["outline"] =
        Json::array({number(box.outline->x), number(box.outline->y), number(box.outline->w), number(box.outline->h)});
}

bool total_less(double a, double b) {
  auto key = [](double v) {
    auto bits = std::bit_cast<std::int64_t>(v);
    return bits ^ std::int64_t(std::uint64_t(bits >> 63) >> 1);
  };
  return key(a) < key(b);
}

double min_number(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); }
double max_number(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }

}  // namespace pln
