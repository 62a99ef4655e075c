#include "core/json_parse.hpp"

#include <unordered_set>
#include <vector>

#include <fmt/format.h>

namespace pln {

namespace {

// Builds the value from the parser's events and checks each object's keys against a set of its own. The
// library's own builders cost a scan of the parent per value: with a parser callback, of the whole array
// after every object; for an ordered object, of its members before every key.
class UniqueKeyBuilder {
 public:
  explicit UniqueKeyBuilder(JsonParse& out) : out_(out) {}

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return put(Json(v)); }
  bool string(Json::string_t& v) { return put(Json(std::move(v))); }
  bool binary(Json::binary_t& v) { return put(Json::binary(std::move(v))); }
  bool start_object(std::size_t) {
    put(Json::object());
    open_.push_back({last_, {}});
    return true;
  }
  bool key(Json::string_t& k) {
    if (!open_.back().keys.insert(k).second && out_.fault == JsonFault::None) {
      out_.fault = JsonFault::RepeatedKey;
      out_.key = k;
    }
    key_ = std::move(k);
    return true;
  }
  bool end_object() {
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    put(Json::array());
    open_.push_back({last_, {}});
    return true;
  }
  bool end_array() {
    open_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    out_.error = e.what();
    return false;
  }

  Json root;

 private:
  // Appends to the innermost open container. Only the last member of each open container is open, so the
  // pointers kept in `open_` stay valid while their parents grow.
  bool put(Json v) {
    if (open_.empty()) {
      root = std::move(v);
      last_ = &root;
    } else if (Json& parent = *open_.back().value; parent.is_array()) {
      auto& items = parent.get_ref<Json::array_t&>();
      items.push_back(std::move(v));
      last_ = &items.back();
    } else {
      // Appended without the ordered map's search for the key: the key set above already knows it.
      auto& members = static_cast<Json::object_t::Container&>(parent.get_ref<Json::object_t&>());
      members.emplace_back(std::move(key_), std::move(v));
      last_ = &members.back().second;
    }
    return true;
  }

  struct Open {
    Json* value;
    std::unordered_set<std::string> keys;
  };
  JsonParse& out_;
  std::vector<Open> open_;
  std::string key_;
  Json* last_ = nullptr;
};

}  // namespace

JsonParse parse_json_unique_keys(std::string_view text) {
  JsonParse out = parse_json_with_repeats(text);
  if (out.fault != JsonFault::None) out.value = nullptr;
  return out;
}

JsonParse parse_json_with_repeats(std::string_view text) {
  JsonParse out;
  UniqueKeyBuilder builder(out);
  if (!Json::sax_parse(text.begin(), text.end(), &builder)) {
    out.fault = JsonFault::Malformed;
    out.key.clear();
    if (out.error.empty()) out.error = "invalid JSON";
  } else {
    out.value = std::move(builder.root);
  }
  return out;
}

bool has_repeated_key(const Json& object) {
  if (!object.is_object()) return false;
  std::unordered_set<std::string_view> seen;
  for (auto it = object.begin(); it != object.end(); ++it)
    if (!seen.insert(it.key()).second) return true;
  return false;
}

std::string repeated_key_sentence(std::string_view key) { return fmt::format("duplicate field `{}`", key); }

bool json_nesting_within(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

}  // namespace pln
