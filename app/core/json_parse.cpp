#include "core/json_parse.hpp"

#include <set>
#include <vector>

#include <fmt/format.h>

namespace pln {

JsonParse parse_json_unique_keys(std::string_view text) {
  std::vector<std::set<std::string>> open;
  JsonParse out;
  Json::parser_callback_t watch = [&](int, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::object_start) {
      open.emplace_back();
    } else if (event == Json::parse_event_t::object_end) {
      if (!open.empty()) open.pop_back();
    } else if (event == Json::parse_event_t::key && !open.empty()) {
      if (!open.back().insert(parsed.get<std::string>()).second && out.fault == JsonFault::None) {
        out.fault = JsonFault::RepeatedKey;
        out.key = parsed.get<std::string>();
      }
    }
    return true;
  };
  Json j = Json::parse(text.begin(), text.end(), watch, false);
  if (j.is_discarded()) {
    out.fault = JsonFault::Malformed;
    out.key.clear();
  } else if (out.fault == JsonFault::None) {
    out.value = std::move(j);
  }
  return out;
}

std::string repeated_key_sentence(std::string_view key) { return fmt::format("duplicate field `{}`", key); }

}  // namespace pln
