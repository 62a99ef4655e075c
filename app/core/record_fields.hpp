// Records read by a table of fields: from an object, or from an array of the values in declared order.
// The reader gives the record back as a JSON object in declared order, defaults filled in and unknown keys
// dropped, so what is stored or relayed is exactly what was declared.
#pragma once
#include <span>

#include "core/json.hpp"
#include "core/result.hpp"

namespace pln {

enum class FieldType {
  Text,        // a string; may be left out ("") but not null
  Count,       // a whole number from 0 up; left out: 0
  OptCount,    // a whole number from 0 up, or null; left out: null
  Number,      // any JSON number, not null; left out: 0
  NumberList,  // an array of numbers, or null; left out: null
  Any,         // anything; left out: null
  Bool,        // true or false; left out: false
  Port,        // a whole number from 0 to 65535; left out: 0
  TextList,    // an array of strings; left out: []
  CountList,   // an array of whole numbers from 0 up; left out: []
  Record,      // a nested record (`nested`); must be given
  RecordList,  // an array of nested records; left out: []
  MaybePort,   // a port, or null; left out or null: the key is left out of the result
  MaybeText,   // a string, or null; left out or null: the key is left out of the result
};

struct RecordSpec;

struct FieldSpec {
  const char* key;
  FieldType type;
  bool required = false;
  const RecordSpec* nested = nullptr;  // for Record and RecordList
};

// A named record: errors say "struct <name>" and "struct <name> with <n> elements".
struct RecordSpec {
  const char* name;
  std::span<const FieldSpec> fields;
};

// One record from an object (and, when `positional`, from an array of the values in declared order).
// The error names the field: "missing field `id`", "invalid type: null, expected a string".
Result<Json> read_record(const Json& value, std::span<const FieldSpec> fields, bool positional);
// A JSON array of such records; the error of the first bad one, with " at index N".
Result<Json> read_record_list(const Json& list, std::span<const FieldSpec> fields, bool positional);

// A named record, object or array form, nested records read the same way.
Result<Json> read_record(const Json& value, const RecordSpec& spec);
// A named record from a whole text: one JSON value, no repeated key, nothing after it.
Result<Json> parse_record(std::string_view text, const RecordSpec& spec);

}  // namespace pln
