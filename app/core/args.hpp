// Strict readers of a command's arguments: one JSON object read key by key, in declaration order.
// A missing key, a null for a required value or a value of the wrong kind gives the dispatcher's fixed
// sentence; a negative or fractional number is never an integer.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace pln {

// The kinds a command argument can declare.
enum class Kind {
  String,
  Bool,
  UInt,    // non-negative integer (counts, indices, sizes)
  Int,     // signed 64-bit integer (ids another program hands out)
  Port,    // integer 0..65535
  Number,  // any JSON number
  Any,     // any JSON value, null included
  Record,  // JSON object
  StringList,
  UIntList,
  PortList,
  NumberList,
  RecordList,
};

class Args {
 public:
  Args(std::string_view command, const Json& object);

  Result<std::string> string(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  Result<std::uint64_t> u64(std::string_view key) const;
  Result<std::int64_t> i64(std::string_view key) const;
  // The same within the type's range ("expected u32" beyond it).
  Result<std::uint32_t> u32(std::string_view key) const;
  Result<std::uint8_t> u8(std::string_view key) const;
  Result<double> number(std::string_view key) const;
  Result<Json> any(std::string_view key) const;
  Result<Json> record(std::string_view key) const;
  Result<std::vector<std::string>> strings(std::string_view key) const;
  Result<std::vector<std::uint64_t>> uints(std::string_view key) const;
  Result<std::vector<double>> numbers(std::string_view key) const;
  Result<std::vector<Json>> records(std::string_view key) const;

  // Optional forms: a missing key and null both mean "not given".
  Result<std::optional<std::string>> opt_string(std::string_view key) const;
  Result<std::optional<bool>> opt_boolean(std::string_view key) const;
  Result<std::optional<std::uint64_t>> opt_u64(std::string_view key) const;
  Result<std::optional<std::int64_t>> opt_i64(std::string_view key) const;
  Result<std::optional<double>> opt_number(std::string_view key) const;
  Result<std::optional<Json>> opt_record(std::string_view key) const;
  Result<std::optional<std::vector<std::string>>> opt_strings(std::string_view key) const;
  Result<std::optional<std::vector<Json>>> opt_records(std::string_view key) const;

  // Checks one declared argument without keeping its value (commands declared by table).
  Status check(std::string_view key, Kind kind, bool optional) const;

  std::string_view command() const { return command_; }
  // The dispatcher's sentence for an argument its command read and refused: "invalid args `key` for
  // command `name`: detail".
  std::string invalid(std::string_view key, std::string_view detail) const;
  const Json& raw() const { return object_; }

 private:
  const Json* find(std::string_view key) const;
  Result<const Json*> required(std::string_view key) const;
  Result<std::uint64_t> u64_within(std::string_view key, std::uint64_t max, std::string_view type) const;

  std::string command_;
  const Json& object_;
};

// A value as the messages show it: "null", "integer `-1`", "string \"x\"", "map".
std::string describe_value(const Json& value);
// "invalid type: null, expected a string" and friends: the mismatch description after the prefix.
std::string describe_mismatch(const Json& value, Kind expected);
// The value converted to the kind, or the mismatch description.
Status check_kind(const Json& value, Kind kind);

}  // namespace pln
