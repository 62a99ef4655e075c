// What is known about a series for the language model: the story so far, the characters, the reader's
// instructions, the last pages translated, the chapters already learnt, and the terms proposed for the
// glossary. Stored pretty-printed, every key in field order.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace pln {

struct Character {
  std::string name;
  std::string gender;  // "", "female" or "male"
  std::string notes;
  friend bool operator==(const Character&, const Character&) = default;
};

// One page translated with the model: (recognised text, translation) of each answered bubble.
struct PageMemory {
  std::uint64_t chapter = 0;
  std::uint64_t page = 0;
  std::vector<std::array<std::string, 2>> lines;
  friend bool operator==(const PageMemory&, const PageMemory&) = default;
};

struct Suggestion {
  std::string from;
  std::string to;
  std::string note;
  friend bool operator==(const Suggestion&, const Suggestion&) = default;
};

struct SeriesContext {
  std::string summary;
  std::vector<Character> characters;
  std::string notes;
  std::vector<PageMemory> memory;  // oldest first, at most 60
  std::vector<std::uint64_t> learned;
  std::vector<Suggestion> suggestions;
  std::vector<std::string> resolved;  // lower-cased sources never suggested again
  friend bool operator==(const SeriesContext&, const SeriesContext&) = default;
};

Status read_into(const Json& v, Character& out);
Status read_into(const Json& v, PageMemory& out);
Status read_into(const Json& v, Suggestion& out);
Status read_into(const Json& v, SeriesContext& out);

void to_json(Json& j, const Character& v);
void to_json(Json& j, const PageMemory& v);
void to_json(Json& j, const Suggestion& v);
void to_json(Json& j, const SeriesContext& v);

Result<SeriesContext> parse_series_context(std::string_view text);
// Two spaces per level, one member or element a line, no line end after the closing brace.
std::string context_file_text(const SeriesContext& context);

}  // namespace pln
