/*
 * Turns saved pages, chapters and corrections into JSON and back. The parse functions take a
 * file's text; a chapter's pages and a corrections list are both read through the `read_into`
 * overload of their element type. A record's keys are spelled twice, in `read_into` and in
 * `to_json`, and the two have to agree for a value to survive being saved and read again.
 */
#include "translate/history/records.hpp"

#include "core/json_record.hpp"

namespace pln {

// A key missing from this chain is skipped without an error. Saving one page rewrites the whole
// chapter file from these structs, so its value would then be gone from the chapter's other pages
// too.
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

Status read_into(const Json& v, ChapterFile& f) {
  return read_fields(v, "ChapterFile", [&f](const std::string& k, const Json& x) -> Status {
    if (k == "series") return read_into(x, f.series);
    if (k == "chapter") return read_into(x, f.chapter);
    if (k == "pages") return read_into(x, f.pages);
    return {};
  });
}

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

Result<ChapterFile> parse_chapter_file(std::string_view text) { return read_record_text<ChapterFile>(text); }

// The file is a bare array: `[{"original":"a"}]` gives one correction with empty `machine` and
// `text` and an `at` of 0.
Result<std::vector<Correction>> parse_corrections(std::string_view text) {
  return read_record_text<std::vector<Correction>>(text);
}

}  // namespace pln
