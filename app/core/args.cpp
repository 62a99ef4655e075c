/*
 * Checks JSON command arguments against declared kinds and converts them, or returns a sentence
 * saying what is wrong. The typed readers share one path: the key is looked up, its value is
 * checked against the kind, and only a value that passed is converted. A mismatch is first
 * described on its own and then wrapped with the key and command name, so the same description
 * also serves callers that have no command.
 */
#include "core/args.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json_text.hpp"

namespace pln {
namespace {

// There is no default case, so a compiler that warns about unhandled enum values points here when
// a kind is added. The last return covers values outside the enum.
std::string_view expected_text(Kind kind) {
  switch (kind) {
    case Kind::String: return "a string";
    case Kind::Bool: return "a boolean";
    case Kind::UInt: return "a non-negative integer";
    case Kind::Int: return "a signed 64-bit integer";
    case Kind::Port: return "an integer from 0 to 65535";
    case Kind::Number: return "a number";
    case Kind::Any: return "any value";
    case Kind::Record: return "an object";
    case Kind::StringList: return "a list of strings";
    case Kind::UIntList: return "a list of non-negative integers";
    case Kind::PortList: return "a list of integers from 0 to 65535";
    case Kind::NumberList: return "a list of numbers";
    case Kind::RecordList: return "a list of objects";
  }
  return "a value";
}

// The JSON library stores integers as signed or unsigned, and is_number_integer is true for both.
// A signed one always fits; an unsigned one fits only up to INT64_MAX, so 9223372036854775808 is
// refused instead of wrapping to a negative number.
bool is_int(const Json& v) {
  return (v.is_number_integer() && !v.is_number_unsigned()) ||
         (v.is_number_unsigned() && v.get<std::uint64_t>() <= std::uint64_t(INT64_MAX));
}

// A non-negative number may also be stored as signed, for example when the JSON was built from an
// int, so both forms are accepted.
bool is_uint(const Json& v) { return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0); }

// A new list kind must be added here, because check_kind dereferences the result without testing
// it.
std::optional<Kind> element_kind(Kind list) {
  switch (list) {
    case Kind::StringList: return Kind::String;
    case Kind::UIntList: return Kind::UInt;
    case Kind::PortList: return Kind::Port;
    case Kind::NumberList: return Kind::Number;
    case Kind::RecordList: return Kind::Record;
    default: return std::nullopt;
  }
}

}  // namespace

std::string describe_value(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.dump());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", v.dump());
    case Json::value_t::string: {
      auto s = v.get_ref<const std::string&>();
      if (s.size() > 64) s = s.substr(0, 64) + "…";  // huge strings never flood the message
      return fmt::format("string {}", json_text(Json(s)));
    }
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

std::string describe_mismatch(const Json& value, Kind expected) {
  // A negative integer is the right type but the wrong value.
  bool wrong_value =
      (expected == Kind::UInt || expected == Kind::Port || expected == Kind::Int) && value.is_number_integer();
  return fmt::format("invalid {}: {}, expected {}", wrong_value ? "value" : "type", describe_value(value),
                     expected_text(expected));
}

Status check_kind(const Json& v, Kind kind) {
  bool ok = false;
  switch (kind) {
    case Kind::String: ok = v.is_string(); break;
    case Kind::Bool: ok = v.is_boolean(); break;
    case Kind::UInt: ok = is_uint(v); break;
    case Kind::Int: ok = is_int(v); break;
    // is_uint has to come first, because get throws on a value such as a string.
    case Kind::Port: ok = is_uint(v) && v.get<std::uint64_t>() <= 65535; break;
    case Kind::Number: ok = v.is_number(); break;
    case Kind::Any: ok = true; break;
    case Kind::Record: ok = v.is_object(); break;
    // The kinds left are lists. A value that is no array is reported as a whole, an empty array
    // passes, and otherwise the first bad element is reported with its index: [1, -2] as UIntList
    // fails "at index 1".
    default: {
      if (!v.is_array()) break;
      auto elem = *element_kind(kind);
      for (std::size_t i = 0; i < v.size(); ++i) {
        if (!check_kind(v[i], elem)) return fail(fmt::format("{} at index {}", describe_mismatch(v[i], elem), i));
      }
      ok = true;
    }
  }
  if (!ok) return fail(describe_mismatch(v, kind));
  return {};
}

// The command name is copied, but the object is only referenced, so the JSON must outlive this
// reader.
Args::Args(std::string_view command, const Json& object) : command_(command), object_(object) {}

// Arguments that are not an object count as having no keys, so each required key is then reported
// as missing. A key that holds JSON null is still found; callers decide what null means.
const Json* Args::find(std::string_view key) const {
  if (!object_.is_object()) return nullptr;
  auto it = object_.find(key);
  return it == object_.end() ? nullptr : &*it;
}

std::string Args::invalid(std::string_view key, std::string_view detail) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, detail);
}

Result<const Json*> Args::required(std::string_view key) const {
  const Json* v = find(key);
  if (!v) return fail(invalid(key, fmt::format("command {} missing required key {}", command_, key)));
  return v;
}

Status Args::check(std::string_view key, Kind kind, bool optional) const {
  const Json* v = find(key);
  // Null is accepted here before the kind is looked at. For a required argument it goes on to
  // check_kind, which refuses it for every kind but Any.
  if (optional && (!v || v->is_null())) return {};
  if (!v) return fail(invalid(key, fmt::format("command {} missing required key {}", command_, key)));
  if (auto ok = check_kind(*v, kind); !ok) return fail(invalid(key, ok.error()));
  return {};
}

// Defines a required reader and its opt_ twin. The convert expression is pasted into both bodies
// and refers to the value as v, so each body must declare that name. The required form can
// dereference find directly, because check has already returned an error for a missing key.
#define PLN_READ(name, T, kind, convert)                                  \
  Result<T> Args::name(std::string_view key) const {                      \
    TRY(check(key, kind, false));                                         \
    const Json& v = *find(key);                                           \
    return convert;                                                       \
  }                                                                       \
  Result<std::optional<T>> Args::opt_##name(std::string_view key) const { \
    TRY(check(key, kind, true));                                          \
    const Json* p = find(key);                                            \
    if (!p || p->is_null()) return std::optional<T>{};                    \
    const Json& v = *p;                                                   \
    return std::optional<T>{convert};                                     \
  }

// Kind and conversion must agree in each use: get throws on a type it cannot convert, and only the
// preceding check turns a wrong type into an error result.
PLN_READ(string, std::string, Kind::String, v.get<std::string>())
PLN_READ(boolean, bool, Kind::Bool, v.get<bool>())
PLN_READ(u64, std::uint64_t, Kind::UInt, v.get<std::uint64_t>())
PLN_READ(i64, std::int64_t, Kind::Int, v.get<std::int64_t>())
PLN_READ(record, Json, Kind::Record, v)
PLN_READ(strings, std::vector<std::string>, Kind::StringList, v.get<std::vector<std::string>>())
PLN_READ(records, std::vector<Json>, Kind::RecordList, v.get<std::vector<Json>>())
PLN_READ(number, double, Kind::Number, v.get<double>())
#undef PLN_READ

Result<std::uint64_t> Args::u64_within(std::string_view key, std::uint64_t max, std::string_view type) const {
  // The limit is tested in 64 bits before the callers narrow the value. For u8, 300 gives "invalid
  // value: integer `300`, expected u8", where the cast alone would give 44.
  const auto v = TRY(u64(key));
  if (v > max) return fail(invalid(key, fmt::format("invalid value: integer `{}`, expected {}", v, type)));
  return v;
}

Result<std::uint32_t> Args::u32(std::string_view key) const {
  return static_cast<std::uint32_t>(TRY(u64_within(key, 0xFFFFFFFFu, "u32")));
}

Result<std::uint8_t> Args::u8(std::string_view key) const {
  return static_cast<std::uint8_t>(TRY(u64_within(key, 0xFF, "u8")));
}

Result<Json> Args::any(std::string_view key) const {
  // Any accepts null too, so only a missing key fails here.
  TRY(check(key, Kind::Any, false));
  return *find(key);
}

Result<std::vector<std::uint64_t>> Args::uints(std::string_view key) const {
  // Every element has been checked before the conversion, so a negative entry is an error and
  // never wraps to a huge unsigned number.
  TRY(check(key, Kind::UIntList, false));
  return find(key)->get<std::vector<std::uint64_t>>();
}

Result<std::vector<double>> Args::numbers(std::string_view key) const {
  TRY(check(key, Kind::NumberList, false));
  return find(key)->get<std::vector<double>>();
}

}  // namespace pln
