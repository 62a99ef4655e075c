#include "opds/remote_records.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "core/args.hpp"

namespace pln {

namespace {

using enum FieldType;

constexpr FieldSpec kDownloadReqFields[] = {
    {"id", Text, true}, {"title", Text}, {"vol", OptCount}, {"chapters", NumberList}, {"at", Count}};
constexpr FieldSpec kDownloadControlFields[] = {
    {"id", Text, true}, {"vol", OptCount}, {"chapters", NumberList}, {"action", Text}};
constexpr FieldSpec kTaskReqFields[] = {{"id", Text, true}, {"kind", Text},  {"series", Text},
                                        {"title", Text},    {"params", Any}, {"at", Count}};
constexpr FieldSpec kActivityRecordFields[] = {{"kind", Text}, {"title", Text}, {"detail", Text}, {"at", Count}};
constexpr FieldSpec kDownloadStatusFields[] = {{"id", Text, true}, {"title", Text},      {"vol", OptCount},
                                               {"status", Text},   {"progress", Number}, {"chapters", NumberList},
                                               {"reason", Text}};
constexpr FieldSpec kTaskStatusFields[] = {{"id", Text, true}, {"kind", Text},       {"title", Text},
                                           {"status", Text},   {"progress", Number}, {"message", Text},
                                           {"result", Any},    {"run_at", Number}};

constexpr std::array<std::string_view, 14> kReaderActions{
    "next",  "prev", "nextChapter", "prevChapter", "first",    "last",         "open",
    "close", "mode", "direction",   "book",        "autoTurn", "autoTurnSecs", "fullscreen"};
constexpr std::array<std::string_view, 10> kMusicActions{"play",   "pause", "toggle", "next",    "prev",
                                                         "volume", "seek",  "mute",   "shuffle", "repeat"};

Json default_of(FieldType type) {
  switch (type) {
    case Text: return "";
    case Count:
    case Number: return 0;
    default: return nullptr;
  }
}

Result<Json> read_field(const Json& v, FieldType type) {
  switch (type) {
    case Text: TRY(check_kind(v, Kind::String)); break;
    case Count: TRY(check_kind(v, Kind::UInt)); break;
    case OptCount:
      if (!v.is_null()) TRY(check_kind(v, Kind::UInt));
      break;
    case Number: TRY(check_kind(v, Kind::Number)); break;
    case NumberList:
      if (!v.is_null()) TRY(check_kind(v, Kind::NumberList));
      break;
    case Any: break;
  }
  return v;
}

bool same_chapters(const Json& a, const Json& b) {
  if (a.is_null() || b.is_null()) return a.is_null() && b.is_null();
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].get<double>() != b[i].get<double>()) return false;
  return true;
}

}  // namespace

const std::span<const FieldSpec> kDownloadReq{kDownloadReqFields};
const std::span<const FieldSpec> kDownloadControl{kDownloadControlFields};
const std::span<const FieldSpec> kTaskReq{kTaskReqFields};
const std::span<const FieldSpec> kActivityRecord{kActivityRecordFields};
const std::span<const FieldSpec> kDownloadStatus{kDownloadStatusFields};
const std::span<const FieldSpec> kTaskStatus{kTaskStatusFields};

Result<Json> read_record(const Json& value, std::span<const FieldSpec> fields, bool positional) {
  const bool by_position = positional && value.is_array();
  if (!by_position && !value.is_object()) return fail(describe_mismatch(value, Kind::Record));
  if (by_position && value.size() > fields.size())
    return fail(fmt::format("invalid length {}, expected at most {} fields", value.size(), fields.size()));
  Json out = Json::object();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const FieldSpec& f = fields[i];
    const Json* given = nullptr;
    if (by_position) {
      if (i < value.size()) given = &value[i];
    } else if (auto it = value.find(f.key); it != value.end()) {
      given = &*it;
    }
    if (!given) {
      if (f.required) return fail(fmt::format("missing field `{}`", f.key));
      out[f.key] = default_of(f.type);
      continue;
    }
    auto read = read_field(*given, f.type);
    if (!read) return fail(fmt::format("{} for field `{}`", read.error(), f.key));
    out[f.key] = std::move(*read);
  }
  return out;
}

Result<Json> read_record_list(const Json& list, std::span<const FieldSpec> fields, bool positional) {
  if (!list.is_array()) return fail(describe_mismatch(list, Kind::RecordList));
  Json out = Json::array();
  for (std::size_t i = 0; i < list.size(); ++i) {
    auto one = read_record(list[i], fields, positional);
    if (!one) return fail(fmt::format("{} at index {}", one.error(), i));
    out.push_back(std::move(*one));
  }
  return out;
}

bool same_download(const Json& a, const Json& b) {
  return a.at("id") == b.at("id") && a.at("vol") == b.at("vol") && same_chapters(a.at("chapters"), b.at("chapters"));
}

std::optional<RemoteCmd> read_remote_cmd(const Json& body) {
  if (!body.is_object()) return std::nullopt;
  auto action = body.find("action");
  if (action == body.end() || !action->is_string()) return std::nullopt;
  auto value = body.find("value");
  return RemoteCmd{action->get<std::string>(), value == body.end() ? Json(nullptr) : *value};
}

Json remote_cmd_json(const RemoteCmd& cmd) { return Json{{"action", cmd.action}, {"value", cmd.value}}; }

bool is_reader_action(std::string_view action) {
  return std::ranges::find(kReaderActions, action) != kReaderActions.end();
}

bool is_music_action(std::string_view action) {
  return std::ranges::find(kMusicActions, action) != kMusicActions.end();
}

}  // namespace pln
