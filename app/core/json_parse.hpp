// JSON text from callers (command arguments, stored records): a key given twice in one object is
// refused, where a plain parse would keep the last one silently.
#pragma once
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json.hpp"

namespace pln {

enum class JsonFault { None, Malformed, RepeatedKey };

struct JsonParse {
  Json value;  // null unless fault is None
  JsonFault fault = JsonFault::None;
  std::string key;    // the repeated key
  std::string error;  // the parser's words for malformed text
};

JsonParse parse_json_unique_keys(std::string_view text);
// The same, except that a repeated key keeps the value, each member where it came, so that a reader can
// drop only the object that repeats a key (with has_repeated_key) and keep the rest.
JsonParse parse_json_with_repeats(std::string_view text);
bool has_repeated_key(const Json& object);

// Whether no array or object of the text nests deeper than `limit` (strings skipped): copying, writing and
// walking a value recurse once per level, so outside JSON is measured before it is parsed.
bool json_nesting_within(std::string_view text, std::size_t limit);

// "duplicate field `key`"
std::string repeated_key_sentence(std::string_view key);

}  // namespace pln
