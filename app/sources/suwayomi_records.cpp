/*
 * Turns JSON answers from a Suwayomi server into plain records, and writes records back out as
 * JSON with snake_case keys. Reading goes through one lookup that gives a null pointer for an
 * absent member, so the typed readers need a single check before they fall back to an empty string
 * or 0. The list parsers build on those readers and take such a fallback id as the sign to drop an
 * element. Chapter numbers are read by chapter_number_of instead. No state is kept between calls.
 */
#include "sources/suwayomi_records.hpp"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/ascii.hpp"
#include "core/unicode_space.hpp"
#include "sources/download_names.hpp"

namespace pln {

namespace {

// The pointer leads into the caller's object, so it must not outlive that object or a change to
// it. Null covers both a value that is no object and an absent key.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::int64_t> decimal_integer(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  // The negative side reaches one further: 9223372036854775808 is a valid magnitude after "-" but
  // not without it.
  const std::uint64_t limit = negative ? std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1
                                       : std::uint64_t(std::numeric_limits<std::int64_t>::max());
  for (char c : s) {
    if (!ascii_digit(c)) return std::nullopt;
    // Checks before multiplying, so value cannot wrap. With 922337203685477580 read and the digit
    // 8 next, a positive limit gives (limit - 8) / 10 = 922337203685477579 and the text is
    // refused; the negative limit gives ...580 and it passes.
    if (value > (limit - std::uint64_t(c - '0')) / 10) return std::nullopt;
    value = value * 10 + std::uint64_t(c - '0');
  }
  // Negating while still unsigned keeps the smallest value well defined: 0 - 2^63 is 2^63 again,
  // which converts to the int64 minimum.
  return negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value);
}

}  // namespace

std::string json_text_of(const Json& object, std::string_view key) {
  const Json* v = member(object, key);
  if (!v) return {};
  if (v->is_string()) return v->get<std::string>();
  if (v->is_number()) return v->dump();
  return {};
}

std::int64_t json_integer(const Json& object, std::string_view key) {
  const Json* v = member(object, key);
  if (!v) return 0;
  // Must come before the is_number_integer test, which is also true for unsigned values and would
  // let 2^63 turn negative.
  if (v->is_number_unsigned())
    return v->get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max()) ? v->get<std::int64_t>()
                                                                                              : 0;
  if (v->is_number_integer()) return v->get<std::int64_t>();
  if (v->is_string()) return decimal_integer(v->get_ref<const std::string&>()).value_or(0);
  return 0;
}

std::string json_string(const Json& object, std::string_view key) {
  const Json* v = member(object, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

void to_json(Json& j, const MangaSummary& m) {
  j = Json::object();
  j["id"] = m.id;
  j["title"] = m.title;
  j["url"] = m.url;
  j["thumbnail_url"] = m.thumbnail_url;
  j["in_library"] = m.in_library;
}

void to_json(Json& j, const SourceInfo& s) {
  j = Json::object();
  j["id"] = s.id;
  j["name"] = s.name;
  j["lang"] = s.lang;
  j["display_name"] = s.display_name;
  j["icon_url"] = s.icon_url;
  j["base_url"] = s.base_url;
}

void to_json(Json& j, const SourceChapter& c) {
  j = Json::object();
  // Sets null here, so that the value in memory matches the text, where JSON has no way to write
  // infinity or NaN.
  j["number"] = std::isfinite(c.number) ? Json(c.number) : Json(nullptr);
  j["page_count"] = c.page_count;
  j["name"] = c.name;
}

void to_json(Json& j, const MangaMeta& m) {
  j = Json::object();
  j["title"] = m.title;
  j["author"] = m.author;
  j["artist"] = m.artist;
  j["real_url"] = m.real_url;
}

void to_json(Json& j, const PingResult& p) {
  j = Json::object();
  j["connected"] = p.connected;
  j["version"] = p.version ? Json(*p.version) : Json(nullptr);
  j["sources"] = p.sources;
  j["message"] = p.message ? Json(*p.message) : Json(nullptr);
}

void to_json(Json& j, const ExtensionInstall& e) {
  j = Json::object();
  j["installed"] = e.installed;
  j["pkg_name"] = e.pkg_name;
  j["name"] = e.name;
}

std::vector<MangaSummary> parse_manga_list(const Json& answer) {
  std::vector<MangaSummary> out;
  const Json* list = member(answer, "mangaList");
  if (!list || !list->is_array()) return out;
  for (const auto& m : *list) {
    MangaSummary s{json_integer(m, "id"), json_string(m, "title"), json_string(m, "url"),
                   json_string(m, "thumbnailUrl"), false};
    // An id of 0 stands for absent, unreadable or a literal 0. An element that is no object ends
    // here too.
    if (s.id == 0) continue;
    const Json* in = member(m, "inLibrary");
    s.in_library = in && in->is_boolean() && in->get<bool>();
    out.push_back(std::move(s));
  }
  return out;
}

bool is_local_source(const Json& source) {
  const Json* lang = member(source, "lang");
  if (lang && lang->is_string() && lang->get_ref<const std::string&>() == "localsourcelang") return true;
  // Comparing as text matches both the number 0 and the string "0".
  return json_text_of(source, "id") == "0";
}

std::vector<SourceInfo> parse_source_list(const Json& answer) {
  std::vector<SourceInfo> out;
  if (!answer.is_array()) return out;
  for (const auto& s : answer) {
    if (is_local_source(s)) continue;
    SourceInfo info{json_text_of(s, "id"),         json_string(s, "name"),    json_string(s, "lang"),
                    json_string(s, "displayName"), json_string(s, "iconUrl"), json_string(s, "baseUrl")};
    if (!info.id.empty()) out.push_back(std::move(info));
  }
  return out;
}

std::optional<SourceChapter> parse_source_chapter(const Json& chapter) {
  auto number = chapter_number_of(chapter);
  if (!number) return std::nullopt;
  return SourceChapter{*number, json_integer(chapter, "pageCount"), json_string(chapter, "name")};
}

std::optional<std::string> jar_file_name(std::string_view text) {
  const auto at = text.find(".jar");
  if (at == std::string_view::npos) return std::nullopt;
  // Cutting at ".jar" first keeps separators in the rest of the text out of the search below:
  // "/x/ext-1.4.jar: a/b" becomes "/x/ext-1.4.jar", then "ext-1.4.jar".
  std::string_view upto = text.substr(0, at + 4);
  if (auto sep = upto.find_last_of("/\\"); sep != std::string_view::npos) upto.remove_prefix(sep + 1);
  upto = trim_unicode_space(upto);
  if (upto.size() <= 3 || !upto.ends_with(".jar")) return std::nullopt;
  return std::string(upto);
}

}  // namespace pln
