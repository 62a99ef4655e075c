// Lenient readers of stored records: every key optional (the field keeps its default), unknown keys
// skipped, but the whole value refused on a repeated key, a wrong type or null, a negative or fractional
// count, a pair that is not two strings, or anything after the value. A record type adds its own
// `Status read_into(const Json&, Record&)` in namespace pln, built on `read_fields`.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/args.hpp"
#include "core/json.hpp"
#include "core/json_parse.hpp"
#include "core/result.hpp"

namespace pln {

inline std::string_view json_kind_name(const Json& v) { return v.is_null() ? "null" : v.type_name(); }

inline Status read_into(const Json& v, std::string& out) {
  TRY(check_kind(v, Kind::String));
  out = v.get<std::string>();
  return {};
}

inline Status read_into(const Json& v, std::uint64_t& out) {
  TRY(check_kind(v, Kind::UInt));
  out = v.get<std::uint64_t>();
  return {};
}

inline Status read_into(const Json& v, std::array<std::string, 2>& out) {
  if (!v.is_array() || v.size() != 2 || !v[0].is_string() || !v[1].is_string())
    return fail(fmt::format("invalid value: {}, expected an array of two strings", json_kind_name(v)));
  out = {v[0].get<std::string>(), v[1].get<std::string>()};
  return {};
}

template <class T>
Status read_into(const Json& v, std::vector<T>& out) {
  if (!v.is_array()) return fail(fmt::format("invalid type: {}, expected a sequence", json_kind_name(v)));
  out.clear();
  out.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    T one{};
    if (auto ok = read_into(v[i], one); !ok) return fail(fmt::format("{} at index {}", ok.error(), i));
    out.push_back(std::move(one));
  }
  return {};
}

// Hands each member of an object to `field(key, value)`, which reads the keys it knows and answers
// success for the others. The messages name the record as "struct <record>".
template <class Field>
Status read_fields(const Json& v, std::string_view record, Field field) {
  if (!v.is_object()) return fail(fmt::format("invalid type: {}, expected struct {}", json_kind_name(v), record));
  for (const auto& [key, value] : v.items()) {
    if (auto ok = field(key, value); !ok) return fail(fmt::format("{} for `{}` of struct {}", ok.error(), key, record));
  }
  return {};
}

// The whole text as one JSON value, refused on a repeated key or anything but white space after it.
inline Result<Json> parse_record_text(std::string_view text) {
  auto parsed = parse_json_unique_keys(text);
  if (parsed.fault == JsonFault::RepeatedKey) return fail(repeated_key_sentence(parsed.key));
  if (parsed.fault != JsonFault::None) return fail("not JSON, or something follows the value");
  return std::move(parsed.value);
}

// A record read from text by its read_into.
template <class T>
Result<T> read_record_text(std::string_view text) {
  auto v = TRY(parse_record_text(text));
  T out{};
  TRY(read_into(v, out));
  return out;
}

}  // namespace pln
