/*
 * Holds the tables by which posted and pushed JSON is read into records, and the tests the queue
 * routes and command routes apply afterwards. Queue records are read with a table first and only
 * then compared by `same_download`, which counts on the keys being there. Commands use no table:
 * they are read by hand, checked against one of two lists of actions, and written out again for
 * the desktop.
 */
#include "opds/remote_records.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

namespace pln {

namespace {

using enum FieldType;

// The `at` a phone sends does not count: the route overwrites it with the server's clock before
// queueing.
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

// The size must match the list: a larger one would leave empty names at the end, and an empty
// action would then pass as known.
constexpr std::array<std::string_view, 14> kReaderActions{
    "next",  "prev", "nextChapter", "prevChapter", "first",    "last",         "open",
    "close", "mode", "direction",   "book",        "autoTurn", "autoTurnSecs", "fullscreen"};
constexpr std::array<std::string_view, 10> kMusicActions{"play",   "pause", "toggle", "next",    "prev",
                                                         "volume", "seek",  "mute",   "shuffle", "repeat"};

// Null matches only null, not an empty list. Order counts, so [1,2] and [2,1] differ, while 3 and
// 3.0 are equal. An entry that is not a number would throw in the conversion.
bool same_chapters(const Json& a, const Json& b) {
  if (a.is_null() || b.is_null()) return a.is_null() && b.is_null();
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].get<double>() != b[i].get<double>()) return false;
  return true;
}

}  // namespace

// A span owns nothing; it points at the arrays above, which live as long as the program.
const std::span<const FieldSpec> kDownloadReq{kDownloadReqFields};
const std::span<const FieldSpec> kDownloadControl{kDownloadControlFields};
const std::span<const FieldSpec> kTaskReq{kTaskReqFields};
const std::span<const FieldSpec> kActivityRecord{kActivityRecordFields};
const std::span<const FieldSpec> kDownloadStatus{kDownloadStatusFields};
const std::span<const FieldSpec> kTaskStatus{kTaskStatusFields};

// `at` throws on a missing key, so both records must come from tables that list these three
// fields. The title is not compared.
bool same_download(const Json& a, const Json& b) {
  return a.at("id") == b.at("id") && a.at("vol") == b.at("vol") && same_chapters(a.at("chapters"), b.at("chapters"));
}

std::optional<RemoteCmd> read_remote_cmd(const Json& body) {
  if (!body.is_object()) return std::nullopt;
  auto action = body.find("action");
  if (action == body.end() || !action->is_string()) return std::nullopt;
  auto value = body.find("value");
  // A missing `value` and an explicit null look the same from here on.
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
