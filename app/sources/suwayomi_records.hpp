// What the Suwayomi commands answer, and the lenient readers that make it from the server's JSON: a
// member of the wrong type reads as its default and a malformed element is left out, never an error.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace pln {

// A member as text: a string as it is, a number as JSON writes it, anything else empty.
std::string json_text_of(const Json& object, std::string_view key);
// A member as a signed 64-bit integer: a JSON integer in range, or a string of an optional sign and
// digits; anything else (a fraction, a word, a value out of range) 0.
std::int64_t json_integer(const Json& object, std::string_view key);
// A string member, else empty.
std::string json_string(const Json& object, std::string_view key);

struct MangaSummary {
  std::int64_t id = 0;
  std::string title, url, thumbnail_url;
  bool in_library = false;
};
struct SourceInfo {
  std::string id, name, lang, display_name, icon_url, base_url;
};
struct SourceChapter {
  double number = 0;  // not finite: written as null
  std::int64_t page_count = 0;
  std::string name;
};
struct MangaMeta {
  std::string title, author, artist, real_url;
};
struct PingResult {
  bool connected = false;
  std::optional<std::string> version;
  std::uint64_t sources = 0;
  std::optional<std::string> message;
};
struct ExtensionInstall {
  bool installed = false;
  std::string pkg_name, name;
};

void to_json(Json& j, const MangaSummary& m);
void to_json(Json& j, const SourceInfo& s);
void to_json(Json& j, const SourceChapter& c);
void to_json(Json& j, const MangaMeta& m);
void to_json(Json& j, const PingResult& p);
void to_json(Json& j, const ExtensionInstall& e);

// The "mangaList" of a search answer in the server's order, elements without an id left out.
std::vector<MangaSummary> parse_manga_list(const Json& answer);
// The server's own local source: language "localsourcelang" or id "0".
bool is_local_source(const Json& source);
// The installed sources of a source list, the local source and sources without an id left out.
std::vector<SourceInfo> parse_source_list(const Json& answer);
// One chapter of a series' chapter list; none without a readable "chapterNumber".
std::optional<SourceChapter> parse_source_chapter(const Json& chapter);
// The file name of an extension package in a text ("…/x/ext-1.4.jar: FileAlreadyExists"): the text up to
// the first ".jar", after its last "/" or "\", trimmed.
std::optional<std::string> jar_file_name(std::string_view text);

}  // namespace pln
