#include "opds/remote_routes.hpp"

#include <algorithm>
#include <array>
#include <expected>
#include <nlohmann/json.hpp>

#include "core/app.hpp"
#include "core/json_parse.hpp"
#include "core/json_text.hpp"
#include "core/unicode_space.hpp"
#include "core/utf8.hpp"
#include "library/library_guard.hpp"
#include "opds/answers.hpp"
#include "opds/context.hpp"
#include "opds/paths.hpp"
#include "opds/remote_records.hpp"
#include "optimize/dedup_delete.hpp"
#include "pages/page_edit_epoch.hpp"
#include "pages/thumb_priming.hpp"

namespace pln {

namespace {

// Copying and writing a JSON value recurse once per level: a body of a million "[" would exhaust a request
// thread's stack. Nothing the remote sends nests anywhere near this deep.
constexpr std::size_t kMaxNesting = 64;

constexpr std::string_view kOk = R"({"ok":true})";

enum class BodyFault { Unreadable, Invalid };

// The body as JSON: Unreadable when it cannot be read or is not UTF-8, Invalid when it does not parse,
// repeats a key in one object or nests too deep.
std::expected<Json, BodyFault> json_body(HttpRequest& req) {
  auto body = req.read_body();
  if (!body || !is_valid_utf8(*body)) return std::unexpected(BodyFault::Unreadable);
  if (!json_nesting_within(*body, kMaxNesting)) return std::unexpected(BodyFault::Invalid);
  auto parsed = parse_json_unique_keys(*body);
  if (parsed.fault != JsonFault::None) return std::unexpected(BodyFault::Invalid);
  return std::move(parsed.value);
}

std::uint64_t now_seconds(const OpdsContext& ctx) {
  auto ms = ctx.clock->unix_ms();
  return ms ? *ms / 1000 : 0;
}

HttpResponse bad_request() { return opds_text(400, "bad request"); }

enum class Queued { Added, Dropped, Full };

HttpResponse queued_answer(Queued q) {
  if (q == Queued::Full) return opds_text(503, "Server busy");
  return opds_json(200, std::string(kOk));
}

// What a parsed value takes in memory, near enough: a body of 1 MiB can parse to 16 MiB.
std::size_t footprint(const Json& value) {
  std::size_t bytes = sizeof(Json);
  if (value.is_string()) return bytes + sizeof(std::string) + value.get_ref<const std::string&>().capacity();
  if (value.is_array()) {
    const auto& items = value.get_ref<const Json::array_t&>();
    bytes += sizeof(Json::array_t) + (items.capacity() - items.size()) * sizeof(Json);
    for (const auto& item : items) bytes += footprint(item);
  } else if (value.is_object()) {
    bytes += sizeof(Json::object_t);
    for (const auto& [key, item] : value.get_ref<const Json::object_t&>())
      bytes += sizeof(std::string) + key.capacity() + footprint(item);
  }
  return bytes;
}

// Appends the record when the queue has room for it.
Queued add(RemoteQueue& queue, Json record) {
  const std::size_t bytes = footprint(record);
  if (queue.records.size() >= kMaxQueued || queue.bytes + bytes > kMaxQueuedBytes) return Queued::Full;
  queue.records.push_back(std::move(record));
  queue.bytes += bytes;
  return Queued::Added;
}

// Appends the record unless an entry already names the same thing. A poisoned queue drops it.
template <class Same>
Queued add_unless_queued(Managed<RemoteQueue>& queue, Json record, Same same) {
  auto q = queue.lock();
  if (!q) return Queued::Dropped;
  if (std::ranges::any_of((*q)->records, [&](const Json& e) { return same(e, record); })) return Queued::Dropped;
  return add(**q, std::move(record));
}

// Only the newest control for one download stays, at the end.
Queued replace_control(Managed<RemoteQueue>& queue, Json control) {
  auto q = queue.lock();
  if (!q) return Queued::Dropped;
  auto same = [&](const Json& e) { return same_download(e, control); };
  std::size_t kept = 0, kept_bytes = 0;
  for (const auto& e : (*q)->records)
    if (!same(e)) {
      ++kept;
      kept_bytes += footprint(e);
    }
  const std::size_t bytes = footprint(control);
  if (kept >= kMaxQueued || kept_bytes + bytes > kMaxQueuedBytes) return Queued::Full;
  std::erase_if((*q)->records, same);
  (*q)->records.push_back(std::move(control));
  (*q)->bytes = kept_bytes + bytes;
  return Queued::Added;
}

// The record of a queue route's body; the answer when there is none.
std::expected<Json, HttpResponse> posted_record(HttpRequest& req, std::span<const FieldSpec> fields) {
  auto body = json_body(req);
  if (!body) return std::unexpected(body.error() == BodyFault::Unreadable ? opds_text(400, "bad body") : bad_request());
  auto record = read_record(*body, fields, false);
  if (!record || trim_unicode_space(record->at("id").get_ref<const std::string&>()).empty())
    return std::unexpected(bad_request());
  return std::move(*record);
}

bool one_of(const Json& text, std::initializer_list<std::string_view> allowed) {
  const auto& s = text.get_ref<const std::string&>();
  return std::ranges::find(allowed, s) != allowed.end();
}

std::vector<std::filesystem::path> shared_roots(const OpdsContext& ctx) {
  std::vector<std::string> given;
  for (const auto& r : ctx.roots) given.push_back(r.string());
  return canonical_roots(given);
}

// A deletion asked for from the network may only name pages inside the shared roots: the archive of an
// archive page, the file of a loose one.
bool selections_inside(const OpdsContext& ctx, const Json& params) {
  if (!params.is_object()) return true;
  auto list = params.find("selections");
  if (list == params.end() || !list->is_array()) return true;
  const auto roots = shared_roots(ctx);
  for (const auto& one : *list) {
    auto sel = read_page_sel(one);
    if (!sel) return false;
    if (!resolves_inside_library(roots, sel->in_archive ? sel->chapter_path : sel->entry)) return false;
  }
  return true;
}

// A task that writes or moves files names any absolute path among its parameters inside the shared roots;
// the command that runs it checks again against the library. Its `series` is an id the desktop looks up in
// its library (else the title), never a path, so it needs no check here.
bool task_paths_inside(const OpdsContext& ctx, const Json& record) {
  const auto roots = shared_roots(ctx);
  const Json& params = record.at("params");
  if (!params.is_object()) return true;
  for (const auto& [key, value] : params.items())
    if (value.is_string() && value.get_ref<const std::string&>().starts_with('/') &&
        !resolves_inside_library(roots, value.get<std::string>()))
      return false;
  return true;
}

HttpResponse post_download(OpdsContext& ctx, HttpRequest& req) {
  auto record = posted_record(req, kDownloadReq);
  if (!record) return std::move(record.error());
  (*record)["at"] = now_seconds(ctx);
  return queued_answer(add_unless_queued(ctx.remote.pending, std::move(*record), same_download));
}

HttpResponse post_control(OpdsContext& ctx, HttpRequest& req) {
  auto record = posted_record(req, kDownloadControl);
  if (!record) return std::move(record.error());
  if (!one_of(record->at("action"), {"pause", "clear", "resume", "cancel"})) return bad_request();
  return queued_answer(replace_control(ctx.remote.controls, std::move(*record)));
}

HttpResponse post_task(OpdsContext& ctx, HttpRequest& req) {
  auto record = posted_record(req, kTaskReq);
  if (!record) return std::move(record.error());
  const Json& kind = record->at("kind");
  if (!one_of(kind, {"flow", "dedup", "organize", "optimize", "source_link", "dedup_delete"})) return bad_request();
  if (kind == "dedup_delete" && !selections_inside(ctx, record->at("params"))) return bad_request();
  if (one_of(kind, {"flow", "organize", "optimize"}) && !task_paths_inside(ctx, *record)) return bad_request();
  (*record)["at"] = now_seconds(ctx);
  auto same_id = [](const Json& a, const Json& b) { return a.at("id") == b.at("id"); };
  return queued_answer(add_unless_queued(ctx.remote.tasks, std::move(*record), same_id));
}

template <class T>
T copy_of(Managed<T>& item, T otherwise) {
  if (auto held = item.lock()) return **held;
  return otherwise;
}

HttpResponse board_answer(Managed<SharedText>& board) {
  auto text = copy_of<SharedText>(board, nullptr);
  return opds_json(200, text ? *text : "[]");
}

HttpResponse library_meta(OpdsContext& ctx) {
  auto organizable = copy_of<SharedText>(ctx.remote.organizable, nullptr);
  auto tools = copy_of<SharedText>(ctx.remote.tools, nullptr);
  return opds_json(
      200, "{\"organizable\":" + (organizable ? *organizable : "[]") + ",\"tools\":" + (tools ? *tools : "null") + "}");
}

HttpResponse remote_command(OpdsContext& ctx, HttpRequest& req, bool reader) {
  auto body = json_body(req);
  if (!body && body.error() == BodyFault::Unreadable) return opds_uncached_json(400, R"({"error":"bad body"})");
  std::optional<RemoteCmd> cmd;
  if (body) cmd = read_remote_cmd(*body);
  if (!cmd || !(reader ? is_reader_action(cmd->action) : is_music_action(cmd->action)))
    return opds_uncached_json(400, R"({"error":"unknown action"})");
  if (ctx.app) {
    // The series opens in a window the user can see.
    if (reader && cmd->action == "open") ctx.app->window().show_main_window();
    try {
      ctx.app->emit(reader ? "remote:command" : "music:command", remote_cmd_json(*cmd));
    } catch (const std::exception&) {
      // The phone's command is acknowledged even when the window cannot take it.
    }
  }
  return opds_uncached_json(200, std::string(kOk));
}

HttpResponse snapshot_answer(Managed<SharedSnapshot>& slot, std::string_view absent) {
  auto snap = copy_of<SharedSnapshot>(slot, nullptr);
  return opds_uncached_json(200, snap ? snap->served : std::string(absent));
}

HttpResponse image_answer(std::optional<ThumbImage> image, std::string_view cache_control, std::string_view missing) {
  if (!image) return opds_text(404, std::string(missing));
  HttpResponse r;
  r.headers.push_back(header_or_ignore("Content-Type", image->content_type));
  r.headers.push_back({"Cache-Control", std::string(cache_control)});
  r.body = std::move(image->bytes);
  return r;
}

const std::string* text_at(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

std::optional<std::uint64_t> count_at(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return it->get<std::uint64_t>();
  return std::nullopt;
}

// The host's page-edit epoch; a server started without one (tests) keys covers with 0.
std::uint64_t epoch_of(const OpdsContext& ctx) {
  auto* epoch = ctx.app ? ctx.app->find_state<PageEditEpoch>() : nullptr;
  return epoch ? epoch->unlocked().value() : 0;
}

// The remote names a book only by its place in the recent list, never by a path.
HttpResponse recent_cover(OpdsContext& ctx, std::string_view target) {
  auto snap = copy_of<SharedSnapshot>(ctx.remote.reader, nullptr);
  auto index = query_number(target, 'i');
  const std::string* path = nullptr;
  if (snap && index && snap->value.is_object()) {
    auto recent = snap->value.find("recent");
    if (recent != snap->value.end() && recent->is_array() && *index < recent->size())
      path = text_at((*recent)[*index], "path");
  }
  if (!path) return opds_text(404, "no cover");
  return image_answer(ensure_series_cover(thumbs_of(ctx), archives_of(ctx), epoch_of(ctx), *path, 0, 0, 300, 450),
                      "max-age=600", "no cover");
}

HttpResponse open_page(OpdsContext& ctx, std::string_view target) {
  auto snap = copy_of<SharedSnapshot>(ctx.remote.reader, nullptr);
  const std::string* path = snap ? text_at(snap->value, "path") : nullptr;
  if (!path) return opds_text(404, "no page");
  auto chapter = query_number(target, 'c');
  if (!chapter) chapter = count_at(snap->value, "chapter");
  auto page = query_number(target, 'p');
  if (!page) page = count_at(snap->value, "page");
  if (!chapter || !page) return opds_text(404, "no page");
  return image_answer(
      ensure_series_cover(thumbs_of(ctx), archives_of(ctx), epoch_of(ctx), *path, *chapter, *page, 720, 1080),
      "max-age=300", "no page");
}

void strip_each(Json& list) {
  if (!list.is_array()) return;
  for (auto& item : list)
    if (item.is_object()) strip_local_fields(item);
}

SharedSnapshot snapshot(Json value, Json served, std::string_view key) {
  if (value.is_null()) return nullptr;
  auto out = std::make_shared<Snapshot>();
  out->value = std::move(value);
  out->served = json_text(Json{{key, std::move(served)}});
  return out;
}

}  // namespace

void strip_local_fields(Json& object) {
  object.erase("path");
  auto art = object.find("art");
  if (art != object.end() && !(art->is_string() && art->get_ref<const std::string&>().starts_with("https://")))
    object.erase(art);
}

SharedSnapshot reader_snapshot(Json value) {
  Json served = value;
  if (served.is_object()) {
    served.erase("path");
    if (auto recent = served.find("recent"); recent != served.end() && recent->is_array())
      for (auto& item : *recent)
        if (item.is_object()) item.erase("path");
  }
  return snapshot(std::move(value), std::move(served), "reader");
}

SharedSnapshot music_snapshot(Json value) {
  Json served = value;
  if (served.is_object()) {
    strip_local_fields(served);
    // The current track's art is as local as the queue's.
    if (auto track = served.find("track"); track != served.end() && track->is_object()) strip_local_fields(*track);
    if (auto next = served.find("upNext"); next != served.end()) strip_each(*next);
  }
  return snapshot(std::move(value), std::move(served), "music");
}

std::optional<std::uint64_t> query_number(std::string_view target, char key) {
  std::size_t start = 0;
  while (true) {
    auto end = target.find_first_of("?&", start);
    auto segment = target.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (segment.size() >= 2 && segment[0] == key && segment[1] == '=') return parse_u64(segment.substr(2));
    if (end == std::string_view::npos) return std::nullopt;
    start = end + 1;
  }
}

std::vector<HttpRoute> remote_routes(const std::shared_ptr<OpdsContext>& ctx) {
  // Each handler keeps the context alive: a request may outlive the run that routed it.
  auto with = [ctx](auto answer) {
    return [ctx, answer](HttpRequest& req, std::string_view) -> HttpResponse { return answer(*ctx, req); };
  };
  return {
      {"POST", "/opds/download", with(post_download)},
      {"POST", "/opds/control", with(post_control)},
      {"POST", "/opds/task", with(post_task)},
      {"POST", "/opds/remote", with([](OpdsContext& c, HttpRequest& req) { return remote_command(c, req, true); })},
      {"", "/opds/remote",
       with([](OpdsContext& c, HttpRequest&) { return snapshot_answer(c.remote.reader, R"({"reader":null})"); })},
      {"", "/opds/remote/cover", with([](OpdsContext& c, HttpRequest& req) { return recent_cover(c, req.target()); })},
      {"", "/opds/remote/page", with([](OpdsContext& c, HttpRequest& req) { return open_page(c, req.target()); })},
      {"", "/opds/remote/", with([](OpdsContext&, HttpRequest&) { return opds_text(404, "not found"); })},
      {"", "/opds/downloads", with([](OpdsContext& c, HttpRequest&) { return board_answer(c.remote.downloads); })},
      {"", "/opds/tasks", with([](OpdsContext& c, HttpRequest&) { return board_answer(c.remote.task_board); })},
      {"", "/opds/library-meta", with([](OpdsContext& c, HttpRequest&) { return library_meta(c); })},
      {"", "/opds/activity", with([](OpdsContext& c, HttpRequest&) { return board_answer(c.remote.activity); })},
      {"POST", "/opds/music", with([](OpdsContext& c, HttpRequest& req) { return remote_command(c, req, false); })},
      {"", "/opds/music",
       with([](OpdsContext& c, HttpRequest&) { return snapshot_answer(c.remote.music, R"({"music":null})"); })},
  };
}

}  // namespace pln
