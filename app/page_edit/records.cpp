/*
 * Turns the JSON arguments of the page editor into records, and its result records back into JSON.
 * A list element is read through a FieldReader, which hides whether it came as an object or as an
 * array, and the small typed readers then check and convert the values. An error goes back up
 * through Result as a bare reason, and read_list adds the index of the element that failed. Types,
 * list lengths and integer widths are checked here, but not whether a rotation or crop makes
 * sense.
 */
#include "page_edit/records.hpp"

#include <fmt/format.h>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/args.hpp"

namespace pln {

namespace {

// One record read field by field from an object (by key) or an array (by position).
class FieldReader {
 public:
  // Holds a reference to the value, so the JSON must outlive the reader. `fields` is the longest
  // array accepted.
  FieldReader(const Json& value, std::size_t fields) : value_(value), fields_(fields) {}

  // Must pass before get is used, since get treats whatever isn't an array as an object. A shorter
  // array passes: its missing tail reads as absent fields, so [7] is a keep record with only an
  // id. Unknown keys of an object are not looked at.
  Status shape(std::string_view record) const {
    if (value_.is_array()) {
      if (value_.size() > fields_)
        return fail(
            fmt::format("invalid length {}, expected struct {} with {} elements", value_.size(), record, fields_));
      return {};
    }
    if (!value_.is_object()) return fail(describe_mismatch(value_, Kind::Record));
    return {};
  }

  // The value at position `pos` / under `key`; none when absent or null.
  const Json* get(std::size_t pos, const char* key) const {
    const Json* v = nullptr;
    if (value_.is_array()) {
      if (pos < value_.size()) v = &value_[pos];
    } else if (auto it = value_.find(key); it != value_.end()) {
      v = &*it;
    }
    // An explicit null counts as absent, so the record's default stays; in the array form null is
    // how a middle field is skipped.
    return v && !v->is_null() ? v : nullptr;
  }
  // As get, for a field the record cannot go without.
  Result<const Json*> need(std::size_t pos, const char* key) const {
    if (const Json* v = get(pos, key)) return v;
    return fail(fmt::format("missing field `{}`", key));
  }

 private:
  const Json& value_;
  std::size_t fields_;
};

Result<std::uint64_t> read_uint(const Json& v) {
  // The kind is checked first because get would silently convert a float and throw on a string.
  TRY(check_kind(v, Kind::UInt));
  return v.get<std::uint64_t>();
}

Result<std::string> read_string(const Json& v) {
  TRY(check_kind(v, Kind::String));
  return v.get<std::string>();
}

Result<std::int32_t> read_i32(const Json& v) {
  constexpr auto lo = std::numeric_limits<std::int32_t>::min(), hi = std::numeric_limits<std::int32_t>::max();
  // Unsigned values come first because is_number_integer is true for them too: read as int64,
  // 18446744073709551526 would wrap to -90 and pass the range check below.
  if (v.is_number_unsigned()) {
    if (v.get<std::uint64_t>() > std::uint64_t(hi))
      return fail(fmt::format("invalid value: integer `{}`, expected i32", v.dump()));
    return std::int32_t(v.get<std::uint64_t>());
  }
  if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    if (n < lo || n > hi) return fail(fmt::format("invalid value: integer `{}`, expected i32", v.dump()));
    return std::int32_t(n);
  }
  return fail(fmt::format("invalid type: {}, expected i32", v.is_string() ? "string" : v.type_name()));
}

Result<std::array<float, 4>> read_crop(const Json& v) {
  if (!v.is_array()) return fail(describe_mismatch(v, Kind::NumberList));
  // Exactly four numbers, with no defaults for missing ones. Their range isn't checked here;
  // normalize_transform is what clamps them.
  if (v.size() != 4) return fail(fmt::format("invalid length {}, expected an array of length 4", v.size()));
  std::array<float, 4> out{};
  for (std::size_t i = 0; i < 4; ++i) {
    TRY(check_kind(v[i], Kind::Number));
    out[i] = static_cast<float>(v[i].get<double>());
  }
  return out;
}

// The positions are part of the array form, so a new field has to go at the end, with the count of
// 6 raised to match. Only `id` is required. A chapter and a new volume may both be set; both are
// stored as given.
Result<PageEditKeep> read_keep(const Json& v) {
  FieldReader r(v, 6);
  TRY(r.shape("PageEditKeep"));
  PageEditKeep k;
  k.id = TRY(read_uint(*TRY(r.need(0, "id"))));
  if (auto* x = r.get(1, "rotate")) k.rotate = TRY(read_i32(*x));
  if (auto* x = r.get(2, "half")) k.half = TRY(read_string(*x));
  if (auto* x = r.get(3, "crop")) k.crop = TRY(read_crop(*x));
  if (auto* x = r.get(4, "chapter")) k.chapter = TRY(read_uint(*x));
  if (auto* x = r.get(5, "newVolume")) k.new_volume = TRY(read_string(*x));
  return k;
}

Result<TrimItem> read_trim(const Json& v) {
  FieldReader r(v, 2);
  TRY(r.shape("TrimItem"));
  TrimItem t;
  t.id = TRY(read_uint(*TRY(r.need(0, "id"))));
  if (auto* x = r.get(1, "half")) t.half = TRY(read_string(*x));
  return t;
}

// Stops at the first bad element and returns none of the list. The index counts from 0, so a third
// record without an id gives "missing field `id` at index 2".
template <class T, class Fn>
Result<std::vector<T>> read_list(const Json& list, Fn read_one) {
  if (!list.is_array()) return fail(describe_mismatch(list, Kind::RecordList));
  std::vector<T> out;
  out.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    auto one = read_one(list[i]);
    if (!one) return fail(fmt::format("{} at index {}", one.error(), i));
    out.push_back(std::move(*one));
  }
  return out;
}

}  // namespace

Result<std::vector<PageEditKeep>> read_keep_list(const Json& list) { return read_list<PageEditKeep>(list, read_keep); }

Result<std::vector<TrimItem>> read_trim_items(const Json& list) { return read_list<TrimItem>(list, read_trim); }

// The JSON library finds these overloads by argument-dependent lookup, so they must stay in the
// namespace of the records they convert.
void to_json(Json& j, const EditUnit& v) {
  j = Json{{"label", v.label}, {"indices", v.indices}, {"thumb", v.thumb}, {"convert", v.convert}};
}

void to_json(Json& j, const EditorPage& v) {
  j = Json{{"id", v.id},
           {"chapter", v.chapter},
           {"chapterIndex", v.chapter_index},
           {"pageIndex", v.page_index},
           {"width", v.width},
           {"height", v.height},
           {"name", v.name},
           {"thumb", v.thumb},
           {"src", v.src}};
}

// The pages go through the EditorPage overload above, element by element.
void to_json(Json& j, const PageEditInfo& v) {
  j = Json{{"sig", v.sig},           {"pages", v.pages},   {"chapters", v.chapters}, {"chapterFiles", v.chapter_files},
           {"editable", v.editable}, {"reason", v.reason}, {"note", v.note}};
}

// The remap goes out as an array of [old chapter, old page, new chapter, new page] and the chapter
// map as an array of [before, after], so the front end reads both by position.
void to_json(Json& j, const PageEditResult& v) {
  j = Json{{"undoId", v.undo_id},   {"kept", v.kept},
           {"deleted", v.deleted},  {"changedFiles", v.changed_files},
           {"remap", v.remap},      {"chapterMap", v.chapter_map},
           {"warnings", v.warnings}};
}

void to_json(Json& j, const PageEditUndoResult& v) {
  j = Json{{"seriesPath", v.series_path}, {"remap", v.remap}, {"chapterMap", v.chapter_map}};
}

void to_json(Json& j, const PageEditRecord& v) {
  j = Json{{"id", v.id},           {"title", v.title}, {"seriesPath", v.series_path},
           {"created", v.created}, {"kept", v.kept},   {"deleted", v.deleted},
           {"files", v.files},     {"bytes", v.bytes}, {"available", v.available}};
}

void to_json(Json& j, const VolumeCoverInfo& v) {
  j = Json{{"editable", v.editable}, {"reason", v.reason}, {"hasCover", v.has_cover}, {"current", v.current}};
}

}  // namespace pln
