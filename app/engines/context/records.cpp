/*
 * Converts a series context between JSON text and its structs. Reading starts at the whole record
 * and passes the value of each known key to the field of that name; writing goes through the
 * to_json overloads, which the JSON library finds by argument type. A key is spelled once in the
 * reader and once in the writer, so a new or renamed field has to change in both.
 */
#include "engines/context/records.hpp"

#include "core/json_record.hpp"

namespace pln {

// An unknown key counts as success and changes nothing. A field whose key does not come keeps the
// value it had, which is the default in a fresh object.
Status read_into(const Json& v, Character& c) {
  return read_fields(v, "Character", [&c](const std::string& k, const Json& x) -> Status {
    if (k == "name") return read_into(x, c.name);
    if (k == "gender") return read_into(x, c.gender);
    if (k == "notes") return read_into(x, c.notes);
    return {};
  });
}

Status read_into(const Json& v, PageMemory& m) {
  return read_fields(v, "PageMemory", [&m](const std::string& k, const Json& x) -> Status {
    if (k == "chapter") return read_into(x, m.chapter);
    if (k == "page") return read_into(x, m.page);
    if (k == "lines") return read_into(x, m.lines);
    return {};
  });
}

Status read_into(const Json& v, Suggestion& s) {
  return read_fields(v, "Suggestion", [&s](const std::string& k, const Json& x) -> Status {
    if (k == "from") return read_into(x, s.from);
    if (k == "to") return read_into(x, s.to);
    if (k == "note") return read_into(x, s.note);
    return {};
  });
}

Status read_into(const Json& v, SeriesContext& c) {
  return read_fields(v, "SeriesContext", [&c](const std::string& k, const Json& x) -> Status {
    if (k == "summary") return read_into(x, c.summary);
    if (k == "characters") return read_into(x, c.characters);
    if (k == "notes") return read_into(x, c.notes);
    if (k == "memory") return read_into(x, c.memory);
    if (k == "learned") return read_into(x, c.learned);
    if (k == "suggestions") return read_into(x, c.suggestions);
    if (k == "resolved") return read_into(x, c.resolved);
    return {};
  });
}

void to_json(Json& j, const Character& v) { j = Json{{"name", v.name}, {"gender", v.gender}, {"notes", v.notes}}; }

// Each line becomes a two-element array, recognised text first, so the order inside the pair
// carries the meaning.
void to_json(Json& j, const PageMemory& v) { j = Json{{"chapter", v.chapter}, {"page", v.page}, {"lines", v.lines}}; }

void to_json(Json& j, const Suggestion& v) { j = Json{{"from", v.from}, {"to", v.to}, {"note", v.note}}; }

void to_json(Json& j, const SeriesContext& v) {
  j = Json{{"summary", v.summary}, {"characters", v.characters},   {"notes", v.notes},      {"memory", v.memory},
           {"learned", v.learned}, {"suggestions", v.suggestions}, {"resolved", v.resolved}};
}

Result<SeriesContext> parse_series_context(std::string_view text) { return read_record_text<SeriesContext>(text); }

std::string context_file_text(const SeriesContext& context) {
  // The strict mode of dump throws on invalid UTF-8. Here a bad byte becomes U+FFFD, so it costs a
  // character and not the whole save.
  return Json(context).dump(2, ' ', false, Json::error_handler_t::replace);
}

}  // namespace pln
