#include "organize/records.hpp"

#include <charconv>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/ascii.hpp"
#include "core/json_text.hpp"
#include "core/unicode_space.hpp"

namespace pln {

void to_json(Json& j, const OrganizedVolume& v) {
  j = Json::object();
  j["n"] = v.n;
  j["range"] = v.range;
  j["chapters"] = v.chapters;
  j["file"] = v.file;
}

std::string volume_text(std::uint64_t n) { return fmt::format("{:02}", n); }

namespace {

// A JSON value as read, objects keeping every key in order, repeats included.
struct Node {
  enum class Type { Null, Bool, Int, UInt, Float, String, Array, Object } type = Type::Null;
  bool boolean = false;
  std::int64_t integer = 0;
  std::uint64_t unsigned_integer = 0;
  double number = 0;
  std::string text;
  std::vector<Node> items;
  std::vector<std::pair<std::string, Node>> members;
};

class TreeReader : public nlohmann::json_sax<Json> {
 public:
  Node root;
  std::string error;

  bool null() override { return put(Node{}); }
  bool boolean(bool v) override {
    Node n{Node::Type::Bool};
    n.boolean = v;
    return put(std::move(n));
  }
  bool number_integer(number_integer_t v) override {
    Node n{Node::Type::Int};
    n.integer = v;
    return put(std::move(n));
  }
  bool number_unsigned(number_unsigned_t v) override {
    Node n{Node::Type::UInt};
    n.unsigned_integer = v;
    return put(std::move(n));
  }
  bool number_float(number_float_t v, const string_t&) override {
    Node n{Node::Type::Float};
    n.number = v;
    return put(std::move(n));
  }
  bool string(string_t& v) override {
    Node n{Node::Type::String};
    n.text = std::move(v);
    return put(std::move(n));
  }
  bool binary(binary_t&) override { return put(Node{}); }
  bool start_object(std::size_t) override { return open(Node{Node::Type::Object}); }
  bool key(string_t& k) override {
    pending_key_ = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Node{Node::Type::Array}); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error = e.what();
    return false;
  }

 private:
  // Open containers, innermost last; each is moved into its parent when it closes.
  std::vector<Node> stack_;
  std::string pending_key_;
  std::vector<std::string> keys_;

  bool put(Node n) {
    if (stack_.empty()) {
      root = std::move(n);
    } else if (stack_.back().type == Node::Type::Object) {
      stack_.back().members.emplace_back(std::move(pending_key_), std::move(n));
    } else {
      stack_.back().items.push_back(std::move(n));
    }
    return true;
  }
  bool open(Node n) {
    keys_.push_back(std::move(pending_key_));
    stack_.push_back(std::move(n));
    return true;
  }
  bool close() {
    Node done = std::move(stack_.back());
    stack_.pop_back();
    pending_key_ = std::move(keys_.back());
    keys_.pop_back();
    return put(std::move(done));
  }
};

std::string shown(const Node& n) {
  switch (n.type) {
    case Node::Type::Null: return "null";
    case Node::Type::Bool: return fmt::format("boolean `{}`", n.boolean);
    case Node::Type::Int: return fmt::format("integer `{}`", n.integer);
    case Node::Type::UInt: return fmt::format("integer `{}`", n.unsigned_integer);
    case Node::Type::Float: return fmt::format("floating point `{}`", Json(n.number).dump());
    case Node::Type::String: return fmt::format("string {}", json_text(Json(n.text)));
    case Node::Type::Array: return "sequence";
    case Node::Type::Object: return "map";
  }
  return "value";
}

std::string invalid_type(const Node& n, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", shown(n), expected);
}

constexpr std::string_view kNotNumOrStr = "data did not match any variant of untagged enum NumOrStr";

Result<std::uint32_t> volume_number(const Node& n) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  if (n.type == Node::Type::UInt && n.unsigned_integer <= kMax) return std::uint32_t(n.unsigned_integer);
  if (n.type == Node::Type::Int && n.integer >= 0 && std::uint64_t(n.integer) <= kMax) return std::uint32_t(n.integer);
  if (n.type != Node::Type::String) return fail(std::string(kNotNumOrStr));
  std::string_view t = trim_unicode_space(n.text);
  if (t.empty()) return fail("cannot parse integer from empty string");
  if (t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return fail("invalid digit found in string");
  std::uint64_t value = 0;
  bool too_large = false;
  for (char c : t) {
    if (c < '0' || c > '9') return fail("invalid digit found in string");
    value = value * 10 + std::uint64_t(c - '0');
    if (value > kMax) {
      too_large = true;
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
  const std::string rest = ascii_lower(t.substr(i));
  if (rest == "inf" || rest == "infinity" || rest == "nan") return true;
  std::size_t digits = 0;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t exp = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++exp;
    if (exp == 0) return false;
  }
  return i == t.size();
}

Result<double> chapter_number(const Node& n) {
  switch (n.type) {
    case Node::Type::Int: return double(n.integer);
    case Node::Type::UInt: return double(n.unsigned_integer);
    case Node::Type::Float: return n.number;
    case Node::Type::String: break;
    default: return fail(std::string(kNotNumOrStr));
  }
  std::string t(trim_unicode_space(n.text));
  if (t.empty()) return fail("cannot parse float from empty string");
  if (!is_float_literal(t)) return fail("invalid float literal");
  return std::strtod(t.c_str(), nullptr);
}

Result<std::vector<double>> chapter_list(const Node& n) {
  if (n.type != Node::Type::Array) return fail(invalid_type(n, "a sequence"));
  std::vector<double> out;
  out.reserve(n.items.size());
  for (const auto& item : n.items) out.push_back(TRY(chapter_number(item)));
  return out;
}

Result<PlanVolume> plan_volume(const Node& n) {
  if (n.type == Node::Type::Array) {
    if (n.items.size() != 2)
      return fail(fmt::format("invalid length {}, expected struct PlanVolume with 2 elements", n.items.size()));
    return PlanVolume{TRY(volume_number(n.items[0])), TRY(chapter_list(n.items[1]))};
  }
  if (n.type != Node::Type::Object) return fail(invalid_type(n, "struct PlanVolume"));
  std::optional<std::uint32_t> number;
  std::optional<std::vector<double>> chapters;
  for (const auto& [key, value] : n.members) {
    if (key == "n") {
      if (number) return fail("duplicate field `n`");
      number = TRY(volume_number(value));
    } else if (key == "chapters") {
      if (chapters) return fail("duplicate field `chapters`");
      chapters = TRY(chapter_list(value));
    }
  }
  if (!number) return fail("missing field `n`");
  if (!chapters) return fail("missing field `chapters`");
  return PlanVolume{*number, std::move(*chapters)};
}

}  // namespace

Result<std::vector<PlanVolume>> read_plan_text(std::string_view json_text) {
  TreeReader reader;
  if (!Json::sax_parse(json_text, &reader)) return fail(reader.error.empty() ? "invalid JSON" : reader.error);
  const Node& root = reader.root;
  if (root.type != Node::Type::Array) return fail(invalid_type(root, "a sequence"));
  std::vector<PlanVolume> plan;
  plan.reserve(root.items.size());
  for (const auto& item : root.items) plan.push_back(TRY(plan_volume(item)));
  return plan;
}

Result<std::vector<PlanVolume>> read_plan(const Json& plan) { return read_plan_text(json_text(plan)); }

}  // namespace pln
