#include "translate/history/records.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/args.hpp"
#include "core/json_parse.hpp"

namespace pln {

namespace {

Status expect_record(const Json& v, std::string_view record) {
  if (v.is_object()) return {};
  return fail(fmt::format("invalid type: {}, expected struct {}", v.is_null() ? "null" : v.type_name(), record));
}

Status read_into(const Json& v, std::string& out) {
  TRY(check_kind(v, Kind::String));
  out = v.get<std::string>();
  return {};
}

Status read_into(const Json& v, std::uint64_t& out) {
  TRY(check_kind(v, Kind::UInt));
  out = v.get<std::uint64_t>();
  return {};
}

Status read_into(const Json& v, TermPair& out) {
  if (!v.is_array() || v.size() != 2 || !v[0].is_string() || !v[1].is_string())
    return fail(fmt::format("invalid value: {}, expected an array of two strings", v.dump()));
  out = {v[0].get<std::string>(), v[1].get<std::string>()};
  return {};
}

Status read_into(const Json& v, SavedPage& out);
Status read_into(const Json& v, Correction& out);

template <class T>
Status read_into(const Json& v, std::vector<T>& out) {
  if (!v.is_array())
    return fail(fmt::format("invalid type: {}, expected a sequence", v.is_null() ? "null" : v.type_name()));
  out.clear();
  out.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    T one{};
    if (auto ok = read_into(v[i], one); !ok) return fail(fmt::format("{} at index {}", ok.error(), i));
    out.push_back(std::move(one));
  }
  return {};
}

// Reads the known keys of an object by name; `field` answers false for a key the record does not know.
template <class Field>
Status read_fields(const Json& v, std::string_view record, Field field) {
  TRY(expect_record(v, record));
  for (const auto& [key, value] : v.items()) {
    if (auto ok = field(key, value); !ok) return fail(fmt::format("{} for `{}` of struct {}", ok.error(), key, record));
  }
  return {};
}

Status read_into(const Json& v, SavedPage& p) {
  return read_fields(v, "SavedPage", [&p](const std::string& k, const Json& x) -> Status {
    if (k == "page") return read_into(x, p.page);
    if (k == "source") return read_into(x, p.source);
    if (k == "target") return read_into(x, p.target);
    if (k == "engine") return read_into(x, p.engine);
    if (k == "terms") return read_into(x, p.terms);
    if (k == "texts") return read_into(x, p.texts);
    if (k == "out") return read_into(x, p.out);
    if (k == "edited") return read_into(x, p.edited);
    if (k == "machine") return read_into(x, p.machine);
    if (k == "at") return read_into(x, p.at);
    return {};
  });
}

Status read_into(const Json& v, Correction& c) {
  return read_fields(v, "Correction", [&c](const std::string& k, const Json& x) -> Status {
    if (k == "original") return read_into(x, c.original);
    if (k == "machine") return read_into(x, c.machine);
    if (k == "text") return read_into(x, c.text);
    if (k == "at") return read_into(x, c.at);
    return {};
  });
}

Result<Json> parse_strict(std::string_view text) {
  auto parsed = parse_json_unique_keys(text);
  if (parsed.fault == JsonFault::RepeatedKey) return fail(repeated_key_sentence(parsed.key));
  if (parsed.fault != JsonFault::None) return fail("not JSON, or something follows the value");
  return std::move(parsed.value);
}

}  // namespace

void to_json(Json& j, const SavedPage& v) {
  j = Json{{"page", v.page},   {"source", v.source}, {"target", v.target}, {"engine", v.engine},   {"terms", v.terms},
           {"texts", v.texts}, {"out", v.out},       {"edited", v.edited}, {"machine", v.machine}, {"at", v.at}};
}

void to_json(Json& j, const ChapterFile& v) {
  j = Json{{"series", v.series}, {"chapter", v.chapter}, {"pages", v.pages}};
}

void to_json(Json& j, const Correction& v) {
  j = Json{{"original", v.original}, {"machine", v.machine}, {"text", v.text}, {"at", v.at}};
}

Result<ChapterFile> parse_chapter_file(std::string_view text) {
  auto v = TRY(parse_strict(text));
  ChapterFile f;
  TRY(read_fields(v, "ChapterFile", [&f](const std::string& k, const Json& x) -> Status {
    if (k == "series") return read_into(x, f.series);
    if (k == "chapter") return read_into(x, f.chapter);
    if (k == "pages") return read_into(x, f.pages);
    return {};
  }));
  return f;
}

Result<std::vector<Correction>> parse_corrections(std::string_view text) {
  auto v = TRY(parse_strict(text));
  std::vector<Correction> out;
  TRY(read_into(v, out));
  return out;
}

}  // namespace pln
