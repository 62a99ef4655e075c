/*
 * One loop, read_fields_of, serves every public reader: it walks the field table rather than the
 * input, takes each value by key or by position, has read_field check it, and fills in defaults.
 * Nested records go back through read_record, so the walk recurses as deep as the data and tables
 * do. Reading stops at the first failure, and each level adds its own suffix as the error travels
 * outward: "… for field `port` at index 2 for field `items`".
 */
#include "core/record_fields.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/args.hpp"
#include "core/json_parse.hpp"

namespace pln {

namespace {

using enum FieldType;

// Null is left for OptCount, NumberList and Any. The two Maybe types and Record never get here, as
// the caller handles their absence itself.
Json default_of(FieldType type) {
  switch (type) {
    case Text: return "";
    case Count:
    case Port:
    case Number: return 0;
    case Bool: return false;
    case TextList:
    case CountList:
    case RecordList: return Json::array();
    default: return nullptr;
  }
}

bool left_out_when_null(FieldType type) { return type == MaybePort || type == MaybeText; }

// Checks one value that was given and returns it unchanged, except that nested records come back
// rebuilt by their own table. For Record and RecordList, f.nested must be set, as it is
// dereferenced unchecked.
Result<Json> read_field(const Json& v, const FieldSpec& f) {
  switch (f.type) {
    case Text:
    case MaybeText: TRY(check_kind(v, Kind::String)); break;
    case Count: TRY(check_kind(v, Kind::UInt)); break;
    case OptCount:
      if (!v.is_null()) TRY(check_kind(v, Kind::UInt));
      break;
    case Number: TRY(check_kind(v, Kind::Number)); break;
    case NumberList:
      if (!v.is_null()) TRY(check_kind(v, Kind::NumberList));
      break;
    case Any: break;
    case Bool: TRY(check_kind(v, Kind::Bool)); break;
    case Port:
    case MaybePort: TRY(check_kind(v, Kind::Port)); break;
    case TextList: TRY(check_kind(v, Kind::StringList)); break;
    case CountList: TRY(check_kind(v, Kind::UIntList)); break;
    case Record: return read_record(v, *f.nested);
    case RecordList: {
      if (!v.is_array()) return fail(fmt::format("invalid type: {}, expected a sequence", describe_value(v)));
      Json out = Json::array();
      for (std::size_t i = 0; i < v.size(); ++i) {
        auto one = read_record(v[i], *f.nested);
        if (!one) return fail(fmt::format("{} at index {}", one.error(), i));
        out.push_back(std::move(*one));
      }
      return out;
    }
  }
  return v;
}

// The common walk; `name` set gives the named messages.
Result<Json> read_fields_of(const Json& value, std::span<const FieldSpec> fields, bool positional, const char* name) {
  const bool by_position = positional && value.is_array();
  auto length_error = [&] {
    if (name)
      return fail(
          fmt::format("invalid length {}, expected struct {} with {} elements", value.size(), name, fields.size()));
    return fail(fmt::format("invalid length {}, expected at most {} fields", value.size(), fields.size()));
  };
  if (!by_position && !value.is_object()) {
    if (name) return fail(fmt::format("invalid type: {}, expected struct {}", describe_value(value), name));
    return fail(describe_mismatch(value, Kind::Record));
  }
  // Only a surplus fails here. A short array goes on, and its missing tail is settled field by
  // field: ["a"] for an optional Text and Count gives "a" and 0.
  if (by_position && value.size() > fields.size()) return length_error();
  Json out = Json::object();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const FieldSpec& f = fields[i];
    const Json* given = nullptr;
    if (by_position) {
      if (i < value.size()) given = &value[i];
    } else if (auto it = value.find(f.key); it != value.end()) {
      given = &*it;
    }
    // Comes before the checks below, so a null for a Maybe type is skipped even when the field is
    // marked required.
    if (given && given->is_null() && left_out_when_null(f.type)) continue;
    if (!given) {
      if (f.required || f.type == Record) {
        // A named record given as a short array reports its length; the other cases name the
        // missing key.
        if (by_position && name) return length_error();
        return fail(fmt::format("missing field `{}`", f.key));
      }
      if (!left_out_when_null(f.type)) out[f.key] = default_of(f.type);
      continue;
    }
    auto read = read_field(*given, f);
    if (!read) return fail(fmt::format("{} for field `{}`", read.error(), f.key));
    out[f.key] = std::move(*read);
  }
  return out;
}

}  // namespace

Result<Json> read_record(const Json& value, std::span<const FieldSpec> fields, bool positional) {
  return read_fields_of(value, fields, positional, nullptr);
}

Result<Json> read_record_list(const Json& list, std::span<const FieldSpec> fields, bool positional) {
  if (!list.is_array()) return fail(describe_mismatch(list, Kind::RecordList));
  Json out = Json::array();
  for (std::size_t i = 0; i < list.size(); ++i) {
    auto one = read_record(list[i], fields, positional);
    if (!one) return fail(fmt::format("{} at index {}", one.error(), i));
    out.push_back(std::move(*one));
  }
  return out;
}

// Nested records use this overload, so they accept the array form even when the outer record was
// read with positional false.
Result<Json> read_record(const Json& value, const RecordSpec& spec) {
  return read_fields_of(value, spec.fields, true, spec.name);
}

Result<Json> parse_record(std::string_view text, const RecordSpec& spec) {
  auto parsed = parse_json_unique_keys(text);
  if (parsed.fault == JsonFault::RepeatedKey) return fail(repeated_key_sentence(parsed.key));
  if (parsed.fault != JsonFault::None) return fail("not JSON, or something follows the value");
  return read_record(parsed.value, spec);
}

}  // namespace pln
