/*
 * Turns JSON volume plans into `PlanVolume` lists, and written volumes back into JSON. Plan text
 * is parsed with repeated keys refused, then takes the same path as an already parsed value: the
 * list, each volume in it, then that volume's number and chapters. `TRY` passes the first failure
 * straight up, so a caller gets a complete plan or a single reason, never part of a plan. Volume
 * and chapter numbers may be JSON numbers or strings, and the two kinds are checked by different
 * rules.
 */
#include "organize/records.hpp"

#include <charconv>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/ascii.hpp"
#include "core/json_parse.hpp"
#include "core/json_text.hpp"
#include "core/unicode_space.hpp"

namespace pln {

// nlohmann finds this by argument-dependent lookup, so it has to stay in the namespace of
// `OrganizedVolume`.
void to_json(Json& j, const OrganizedVolume& v) {
  j = Json::object();
  j["n"] = v.n;
  j["range"] = v.range;
  j["chapters"] = v.chapters;
  j["file"] = v.file;
}

std::string volume_text(std::uint64_t n) { return fmt::format("{:02}", n); }

namespace {

// Scalars are shown with their value, so 3 gives "integer `3`"; arrays and objects are named by
// kind alone, without their contents.
std::string shown(const Json& n) {
  switch (n.type()) {
    case Json::value_t::boolean: return fmt::format("boolean `{}`", n.get<bool>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", n.dump());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", n.dump());
    case Json::value_t::string: return fmt::format("string {}", json_text(n));
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "null";
  }
}

std::string invalid_type(const Json& n, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", shown(n), expected);
}

constexpr std::string_view kNotNumOrStr = "data did not match any variant of untagged enum NumOrStr";

Result<std::uint32_t> volume_number(const Json& n) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  if (n.is_number_unsigned() && n.get<std::uint64_t>() <= kMax) return std::uint32_t(n.get<std::uint64_t>());
  // `is_number_integer` holds for unsigned values too, so a number above 4294967295 also comes
  // through here, fails the range test and ends in the same error as a float or a negative number.
  if (n.is_number_integer() && n.get<std::int64_t>() >= 0 && n.get<std::uint64_t>() <= kMax)
    return std::uint32_t(n.get<std::int64_t>());
  if (!n.is_string()) return fail(std::string(kNotNumOrStr));
  std::string_view t = trim_unicode_space(n.get_ref<const std::string&>());
  if (t.empty()) return fail("cannot parse integer from empty string");
  // One plus sign is allowed: "+7" gives 7, while "-7" and "++7" fail at the digit check.
  if (t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return fail("invalid digit found in string");
  std::uint64_t value = 0;
  bool too_large = false;
  for (char c : t) {
    if (c < '0' || c > '9') return fail("invalid digit found in string");
    value = value * 10 + std::uint64_t(c - '0');
    if (value > kMax) {
      too_large = true;
      // Held just above the limit so that a string of any length can't overflow 64 bits. The loop
      // still runs on, so "99999999999x" is reported for its bad digit and not for its size.
      value = kMax + 1;
    }
  }
  if (too_large) return fail("number too large to fit in target type");
  return std::uint32_t(value);
}

// A decimal number: optional sign, digits with an optional fraction (at least one digit in all), an
// optional exponent; or one of the words the system's float reader takes for infinity and NaN.
bool is_float_literal(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  // Compared as a whole after the sign: "-Infinity" passes, "nan(1)" does not.
  const std::string rest = ascii_lower(t.substr(i));
  if (rest == "inf" || rest == "infinity" || rest == "nan") return true;
  std::size_t digits = 0;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
  }
  // Digits on both sides of the point count together, so "5." and ".5" pass and "." fails.
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t exp = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++exp;
    if (exp == 0) return false;
  }
  // Leftover characters refuse the text. This keeps out forms that `strtod` itself would take,
  // such as the hexadecimal "0x10", where the scan stops at the x.
  return i == t.size();
}

}  // namespace

std::optional<double> float_literal(std::string_view text) {
  if (!is_float_literal(text)) return std::nullopt;
  // The copy supplies the terminating null that `strtod` needs and a view may lack. A literal too
  // big for a double, such as "1e999", comes back as infinity.
  return std::strtod(std::string(text).c_str(), nullptr);
}

namespace {

Result<double> chapter_number(const Json& n) {
  switch (n.type()) {
    case Json::value_t::number_integer: return double(n.get<std::int64_t>());
    case Json::value_t::number_unsigned: return double(n.get<std::uint64_t>());
    case Json::value_t::number_float: return n.get<double>();
    case Json::value_t::string: break;
    default: return fail(std::string(kNotNumOrStr));
  }
  // Spaces around a chapter string are dropped here, so " 10.5 " is read as 10.5, though
  // `float_literal` refuses it.
  std::string t(trim_unicode_space(n.get_ref<const std::string&>()));
  if (t.empty()) return fail("cannot parse float from empty string");
  if (!is_float_literal(t)) return fail("invalid float literal");
  return std::strtod(t.c_str(), nullptr);
}

Result<std::vector<double>> chapter_list(const Json& n) {
  if (!n.is_array()) return fail(invalid_type(n, "a sequence"));
  std::vector<double> out;
  out.reserve(n.size());
  for (const auto& item : n) out.push_back(TRY(chapter_number(item)));
  return out;
}

Result<PlanVolume> plan_volume(const Json& n) {
  // The positional form: [1, [1, 2.5]] means the same as {"n": 1, "chapters": [1, 2.5]}.
  if (n.is_array()) {
    if (n.size() != 2)
      return fail(fmt::format("invalid length {}, expected struct PlanVolume with 2 elements", n.size()));
    return PlanVolume{TRY(volume_number(n[0])), TRY(chapter_list(n[1]))};
  }
  if (!n.is_object()) return fail(invalid_type(n, "struct PlanVolume"));
  // Read in the order the keys were given, so the first bad field is the one reported.
  std::optional<std::uint32_t> number;
  // Optional, so that a missing field can be told from an empty list, which is accepted.
  std::optional<std::vector<double>> chapters;
  // Keys other than these two are passed over without an error.
  for (const auto& [key, value] : n.items()) {
    if (key == "n")
      number = TRY(volume_number(value));
    else if (key == "chapters")
      chapters = TRY(chapter_list(value));
  }
  if (!number) return fail("missing field `n`");
  if (!chapters) return fail("missing field `chapters`");
  return PlanVolume{*number, std::move(*chapters)};
}

}  // namespace

Result<std::vector<PlanVolume>> read_plan(const Json& root) {
  if (!root.is_array()) return fail(invalid_type(root, "a sequence"));
  std::vector<PlanVolume> plan;
  plan.reserve(root.size());
  for (const auto& item : root) plan.push_back(TRY(plan_volume(item)));
  return plan;
}

Result<std::vector<PlanVolume>> read_plan_text(std::string_view text) {
  // `parsed.value` is read only once both faults are ruled out.
  auto parsed = parse_json_unique_keys(text);
  if (parsed.fault == JsonFault::RepeatedKey) return fail(repeated_key_sentence(parsed.key));
  if (parsed.fault == JsonFault::Malformed) return fail(parsed.error);
  return read_plan(parsed.value);
}

}  // namespace pln
