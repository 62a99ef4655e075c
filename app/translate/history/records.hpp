// The translation history's stored records: one file per chapter (`ChapterFile` of `SavedPage`s) and one
// corrections list per series. Written compact, every key, in declared order; read leniently (missing keys
// take defaults, unknown keys are skipped) but refused whole on a repeated key, a wrong type or null, a
// negative or fractional count, or anything after the value.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace pln {

// A glossary entry in force on a page: [from, to].
using TermPair = std::array<std::string, 2>;

struct SavedPage {
  std::uint64_t page = 0;
  std::string source = "en";
  std::string target;
  std::string engine;
  std::vector<TermPair> terms;
  std::vector<std::string> texts;     // recognised text per bubble
  std::vector<std::string> out;       // shown translation per bubble, the reader's where corrected
  std::vector<std::uint64_t> edited;  // ascending indexes into `out` that hold a correction
  std::vector<std::string> machine;   // the engine's own translations; empty until first corrected
  std::uint64_t at = 0;
  friend bool operator==(const SavedPage&, const SavedPage&) = default;
};

struct ChapterFile {
  std::string series;
  std::string chapter;
  std::vector<SavedPage> pages;
};

struct Correction {
  std::string original;
  std::string machine;
  std::string text;
  std::uint64_t at = 0;
  friend bool operator==(const Correction&, const Correction&) = default;
};

Status read_into(const Json& v, SavedPage& out);
Status read_into(const Json& v, ChapterFile& out);
Status read_into(const Json& v, Correction& out);

void to_json(Json& j, const SavedPage& v);
void to_json(Json& j, const ChapterFile& v);
void to_json(Json& j, const Correction& v);

// The reason is the JSON reader's, naming the record ("invalid type: null, expected struct SavedPage").
Result<ChapterFile> parse_chapter_file(std::string_view text);
Result<std::vector<Correction>> parse_corrections(std::string_view text);

}  // namespace pln
