// The records of the phone remote: what it posts (download requests, download controls, tool tasks,
// reader and music commands) and what the desktop pushes for it to read (the activity, downloads and
// tasks boards), read by core/record_fields.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/record_fields.hpp"
#include "core/result.hpp"

namespace pln {

// Posted by the remote (objects only).
extern const std::span<const FieldSpec> kDownloadReq;      // id, title, vol, chapters, at
extern const std::span<const FieldSpec> kDownloadControl;  // id, vol, chapters, action
extern const std::span<const FieldSpec> kTaskReq;          // id, kind, series, title, params, at
// Pushed by the desktop (objects or arrays).
extern const std::span<const FieldSpec> kActivityRecord;  // kind, title, detail, at
extern const std::span<const FieldSpec> kDownloadStatus;  // id, title, vol, status, progress, chapters, reason
extern const std::span<const FieldSpec> kTaskStatus;      // id, kind, title, status, progress, message, result, run_at

// Whether two read requests or controls name the same download: the same id, vol and chapters (both
// null, or lists equal position by position as numbers).
bool same_download(const Json& a, const Json& b);

// A reader or music command: `action` a string, `value` anything (null when left out).
struct RemoteCmd {
  std::string action;
  Json value;
};
std::optional<RemoteCmd> read_remote_cmd(const Json& body);
Json remote_cmd_json(const RemoteCmd& cmd);  // {"action":…,"value":…}

bool is_reader_action(std::string_view action);
bool is_music_action(std::string_view action);

}  // namespace pln
