#include "share/commands.hpp"

#include <nlohmann/json.hpp>

#include "core/app.hpp"
#include "share/server.hpp"

namespace pln {

namespace {

// Share goes on with the data a failed holder left: a poisoned lock is taken as it is.
template <class F>
auto with_share_state(App& app, F f) {
  auto held = app.state<ShareState>().lock_as_is();
  return f(*held);
}

void stop_held(ShareState& state) {
  if (!state.running) return;
  stop_running_share(*state.running);
  state.running.reset();
}

}  // namespace

void manage_share_state(App& app) { app.manage<ShareState>("ShareState"); }

void stop_share_services(App& app) {
  if (app.find_state<ShareState>()) with_share_state(app, stop_held);
}

void register_share_commands(Registry& r) {
  r.add("share_start", Shape::Sync, [](Call& c) -> Result<Json> {
    auto name = TRY(c.args.string("name"));
    auto roots = TRY(c.args.strings("roots"));
    auto identity = load_or_create_identity(temp_ledger(c.app), c.app.folders().local_data);
    App* app = &c.app;
    return with_share_state(c.app, [&](ShareState& state) -> Result<Json> {
      stop_held(state);
      auto emit = [app](std::string_view event, const Json& payload) { app->emit(event, payload); };
      auto running = TRY(start_running_share(emit, share_device_id(), name, std::move(roots), identity));
      auto status = build_share_status(&running);
      state.running = std::move(running);
      return share_status_json(status);
    });
  });
  r.add("share_stop", Shape::Sync, [](Call& c) -> Result<Json> {
    with_share_state(c.app, stop_held);
    return share_status_json(build_share_status(nullptr));
  });
  r.add("share_status", Shape::Sync, [](Call& c) -> Result<Json> {
    return with_share_state(c.app, [](ShareState& state) {
      return share_status_json(build_share_status(state.running ? &*state.running : nullptr));
    });
  });
  r.add("share_set_roots", Shape::Sync, [](Call& c) -> Result<Json> {
    auto roots = TRY(c.args.strings("roots"));
    auto ctx =
        with_share_state(c.app, [](ShareState& state) { return state.running ? state.running->context : nullptr; });
    if (!ctx) return fail(kShareOff);
    std::lock_guard lock(ctx->roots_lock);
    ctx->roots = std::move(roots);
    return Json(nullptr);
  });
}

}  // namespace pln
