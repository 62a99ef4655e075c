// What crosses the command boundary when a series is organised into volumes: volume plans in, the written
// volumes and progress records out.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace pln {

struct PlanVolume {
  std::uint32_t n = 0;
  std::vector<double> chapters;
  friend bool operator==(const PlanVolume&, const PlanVolume&) = default;
};

struct OrganizedVolume {
  std::string n;      // volume text
  std::string range;  // "Ch. 1–8"
  std::uint64_t chapters = 0;
  std::string file;
};

void to_json(Json& j, const OrganizedVolume& v);

// A plan from a parsed value; the error is the reason alone.
Result<std::vector<PlanVolume>> read_plan(const Json& plan);
// The same from JSON text, a key given twice in one object refused.
Result<std::vector<PlanVolume>> read_plan_text(std::string_view json_text);

// The whole text as a decimal number (sign, digits, fraction, exponent; or inf, infinity, nan in any
// case); none for anything else, surrounding spaces included.
std::optional<double> float_literal(std::string_view text);

// The volume number with at least two digits: 1 gives "01", 123 gives "123".
std::string volume_text(std::uint64_t n);

}  // namespace pln
