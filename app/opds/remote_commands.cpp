// The desktop's side of the phone remote: it takes the queued requests and pushes the boards and snapshots
// the remote reads. With no server running, takes answer [] and pushes are dropped.

#include <nlohmann/json.hpp>
#include <utility>

#include "core/app.hpp"
#include "core/json_text.hpp"
#include "opds/commands.hpp"
#include "opds/remote_records.hpp"
#include "opds/remote_routes.hpp"
#include "opds/server.hpp"

namespace pln {

namespace {

using Queue = Managed<RemoteQueue> RemoteItems::*;

// The queue moved out whole: each request goes to exactly one take.
Result<Json> take(App& app, Queue queue, const char* poisoned) {
  std::vector<Json> taken;
  {
    auto state = TRY(lock_opds_state(app));
    if (!state->running) return Json::array();
    auto held = (state->running->context->remote.*queue).lock();
    if (!held) return fail(poisoned);
    taken = std::exchange((*held)->records, {});
    (*held)->bytes = 0;
  }
  return Json(std::move(taken));
}

// Puts the value in place of the item's; the old one is dropped after both locks are released. A poisoned
// item loses the push silently.
template <class T>
Result<Json> replace(App& app, Managed<T> RemoteItems::*item, T value) {
  auto state = TRY(lock_opds_state(app));
  if (state->running)
    if (auto held = (state->running->context->remote.*item).lock()) std::swap(**held, value);
  return Json(nullptr);
}

SharedText shared_text(const Json& value) { return std::make_shared<const std::string>(json_text(value)); }

// A board as it will be served; a bad record refuses the whole push, before any lock is taken.
Result<SharedText> board_text(const Call& c, std::span<const FieldSpec> fields) {
  auto items = TRY(c.args.any("items"));
  auto list = read_record_list(items, fields, true);
  if (!list) return fail(c.args.invalid("items", list.error()));
  return shared_text(*list);
}

// An optional snapshot argument: left out or null clears.
Result<Json> optional_value(const Call& c, const char* key) {
  TRY(c.args.check(key, Kind::Any, true));
  const Json& raw = c.args.raw();
  auto it = raw.find(key);
  return it == raw.end() ? Json(nullptr) : *it;
}

void add_board(Registry& r, const char* name, Managed<SharedText> RemoteItems::*board,
               std::span<const FieldSpec> fields) {
  r.add(name, Shape::Sync, [board, fields](Call& c) -> Result<Json> {
    auto text = TRY(board_text(c, fields));
    return replace(c.app, board, std::move(text));
  });
}

}  // namespace

void register_remote_commands(Registry& r) {
  r.add("opds_take_downloads", Shape::Sync,
        [](Call& c) { return take(c.app, &RemoteItems::pending, "pending poisoned"); });
  r.add("opds_take_controls", Shape::Sync,
        [](Call& c) { return take(c.app, &RemoteItems::controls, "controls poisoned"); });
  r.add("opds_take_tasks", Shape::Sync, [](Call& c) { return take(c.app, &RemoteItems::tasks, "tasks poisoned"); });
  add_board(r, "opds_set_activity", &RemoteItems::activity, kActivityRecord);
  add_board(r, "opds_set_downloads", &RemoteItems::downloads, kDownloadStatus);
  add_board(r, "opds_set_tasks", &RemoteItems::task_board, kTaskStatus);
  r.add("opds_set_library_meta", Shape::Sync, [](Call& c) -> Result<Json> {
    auto ids = TRY(c.args.strings("organizable"));
    return replace(c.app, &RemoteItems::organizable, shared_text(Json(ids)));
  });
  r.add("opds_set_tools", Shape::Sync, [](Call& c) -> Result<Json> {
    auto tools = TRY(c.args.any("tools"));
    return replace(c.app, &RemoteItems::tools, shared_text(tools));
  });
  r.add("opds_set_reader_state", Shape::Sync, [](Call& c) -> Result<Json> {
    auto reader = reader_snapshot(TRY(optional_value(c, "reader")));
    return replace(c.app, &RemoteItems::reader, std::move(reader));
  });
  r.add("opds_set_music_state", Shape::Sync, [](Call& c) -> Result<Json> {
    auto music = music_snapshot(TRY(optional_value(c, "music")));
    return replace(c.app, &RemoteItems::music, std::move(music));
  });
}

}  // namespace pln
