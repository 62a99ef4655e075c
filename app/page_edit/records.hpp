// What crosses the command boundary of the page editor: the edit and trim arguments (object or array
// form) and the result records, written with camelCase keys, every key, in their declared order.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace pln {

// One page of the edited result, in result order.
struct PageEditKeep {
  std::uint64_t id = 0;
  std::int32_t rotate = 0;                   // clockwise degrees
  std::optional<std::string> half;           // "left" / "right"
  std::optional<std::array<float, 4>> crop;  // left, top, right, bottom insets as fractions
  std::optional<std::uint64_t> chapter;      // series chapter index the page goes into
  std::optional<std::string> new_volume;     // wins over chapter
  friend bool operator==(const PageEditKeep&, const PageEditKeep&) = default;
};

struct TrimItem {
  std::uint64_t id = 0;
  std::optional<std::string> half;
  friend bool operator==(const TrimItem&, const TrimItem&) = default;
};

// A list argument whose elements are objects or arrays of the fields in order; the error is the reason
// alone ("missing field `id`", "duplicate field `id`", …) for the caller to word as an argument error.
Result<std::vector<PageEditKeep>> read_keep_list(const Json& list);
Result<std::vector<TrimItem>> read_trim_items(const Json& list);

struct EditUnit {
  std::string label;
  std::vector<std::uint64_t> indices;
  std::string thumb;
  bool convert = false;
};

struct EditorPage {
  std::uint64_t id = 0;
  std::uint64_t chapter = 0;
  std::uint64_t chapter_index = 0;
  std::uint64_t page_index = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string name;
  std::string thumb;
  std::string src;
};

struct PageEditInfo {
  std::string sig;
  std::vector<EditorPage> pages;
  std::vector<std::string> chapters;
  std::vector<std::string> chapter_files;
  bool editable = true;
  std::string reason;
  std::string note;
};

using PageRemap = std::vector<std::array<std::uint64_t, 4>>;
using ChapterMap = std::vector<std::array<std::uint64_t, 2>>;

struct PageEditResult {
  std::string undo_id;
  std::uint64_t kept = 0;
  std::uint64_t deleted = 0;
  std::uint64_t changed_files = 0;
  PageRemap remap;
  ChapterMap chapter_map;
  std::vector<std::string> warnings;
};

struct PageEditUndoResult {
  std::string series_path;
  PageRemap remap;
  ChapterMap chapter_map;
};

struct PageEditRecord {
  std::string id;
  std::string title;
  std::string series_path;
  std::uint64_t created = 0;
  std::uint64_t kept = 0;
  std::uint64_t deleted = 0;
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  bool available = true;
};

struct VolumeCoverInfo {
  bool editable = false;
  std::string reason;
  bool has_cover = false;
  std::string current;  // thumbnail address of the unit's first page
};

void to_json(Json& j, const EditUnit& v);
void to_json(Json& j, const EditorPage& v);
void to_json(Json& j, const PageEditInfo& v);
void to_json(Json& j, const PageEditResult& v);
void to_json(Json& j, const PageEditUndoResult& v);
void to_json(Json& j, const PageEditRecord& v);
void to_json(Json& j, const VolumeCoverInfo& v);

}  // namespace pln
