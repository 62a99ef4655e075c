/*
 * Registers the share_* commands, which connect the page's calls to the running share. ShareState
 * holds at most one running share and is reached under its lock through with_share_state:
 * share_start replaces what is there, share_stop drops it. Most other commands take the running
 * context from active_share_context and work on it after that lock is released, relying on the
 * locks inside the context. manage_share_state sets up the state they use; stop_share_services
 * does nothing without it.
 */
#include "share/commands.hpp"

#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "core/app.hpp"
#include "share/offers.hpp"
#include "share/sender.hpp"
#include "share/sending.hpp"
#include "share/server.hpp"

namespace pln {

namespace {

// Share goes on with the data a failed holder left: a poisoned lock is taken as it is.
template <class F>
auto with_share_state(App& app, F f) {
  // Held until f has returned. The result is returned by value, so no reference into the state
  // leaves the lock.
  auto held = app.state<ShareState>().lock_as_is();
  return f(*held);
}

// The running context, or the Share-off sentence.
Result<std::shared_ptr<ShareContext>> active_share_context(App& app) {
  // Copying the shared pointer under the lock keeps the context alive for the caller, even if the
  // share is stopped meanwhile.
  auto ctx = with_share_state(app, [](ShareState& state) { return state.running ? state.running->context : nullptr; });
  if (!ctx) return fail(kShareOff);
  return ctx;
}

// The caller holds the state's lock. Doing this with nothing running is fine, so start, stop and
// shutdown can all use it.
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
    // Arguments are read before the running share is touched, so a bad call leaves it going.
    auto name = TRY(c.args.string("name"));
    auto roots = TRY(c.args.strings("roots"));
    auto identity = load_or_create_identity(temp_ledger(c.app), c.app.folders().local_data);
    App* app = &c.app;
    return with_share_state(c.app, [&](ShareState& state) -> Result<Json> {
      // The old share ends before the new one starts. If the start then fails, TRY leaves with
      // nothing running.
      stop_held(state);
      // Captures a bare pointer, so the app must outlive whatever keeps this function.
      auto emit = [app](std::string_view event, const Json& payload) { app->emit(event, payload); };
      ShareStartOptions options;
      options.temps = temp_ledger(*app);
      auto running = TRY(start_running_share(emit, share_device_id(), name, std::move(roots), identity, options));
      // Built before the move below empties the local.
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
    auto ctx = TRY(active_share_context(c.app));
    std::lock_guard lock(ctx->roots_lock);
    ctx->roots = std::move(roots);
    return Json(nullptr);
  });
  // The devices the user trusts, each by the certificate it proved: their offers get in past strangers'.
  r.add("share_set_trusted", Shape::Sync, [](Call& c) -> Result<Json> {
    auto list = TRY(c.args.records("devices"));
    // The whole list is checked before anything is applied, so one bad record changes nothing. For
    // an id given twice, the later fingerprint wins.
    std::map<std::string, std::string> trusted;
    for (const auto& d : list) {
      const Json id = d.value("id", Json()), fp = d.value("fp", Json());
      if (!id.is_string() || id.get<std::string>().empty() || !fp.is_string() ||
          !is_share_fingerprint(fp.get<std::string>()))
        return fail(c.args.invalid("devices", "each device needs an id and a fingerprint of 64 hexadecimal digits"));
      trusted[id.get<std::string>()] = fp.get<std::string>();
    }
    // The list is stored only in the running context; with Share off the command fails and keeps
    // nothing.
    auto ctx = TRY(active_share_context(c.app));
    // Devices found before are held to their trusted certificate from now on, as later announcements are.
    bool changed = false;
    {
      std::lock_guard hold(ctx->peers.lock);
      // An entry is marked when its id is trusted but it has no certificate, or one with another
      // fingerprint than the trusted one. Entries without a service name, pull entries and those
      // already marked are passed over, so a repeated call with the same list marks nothing new
      // and sends no event.
      for (auto& [id, e] : ctx->peers.entries)
        if (auto it = trusted.find(id); it != trusted.end() && !e.service_name.empty() && !e.peer.pull &&
                                        !e.peer.changed && (!e.tls || e.tls->fp != it->second)) {
          e.peer.changed = changed = true;
        }
    }
    {
      std::lock_guard hold(ctx->trusted_lock);
      // Replaces the old list whole: a device left out is no longer in it.
      ctx->trusted = std::move(trusted);
    }
    // One event for all marked entries, sent with neither lock held.
    if (changed) ctx->emit("share:peers", nullptr);
    return Json(nullptr);
  });
  r.add("share_incoming", Shape::Sync,
        [](Call& c) -> Result<Json> { return list_incoming(*TRY(active_share_context(c.app))); });
  r.add("share_transfers", Shape::Sync,
        [](Call& c) -> Result<Json> { return list_transfers(*TRY(active_share_context(c.app))); });
  r.add("share_respond", Shape::Sync, [](Call& c) -> Result<Json> {
    auto id = TRY(c.args.string("id"));
    auto accept = TRY(c.args.boolean("accept"));
    return respond_to_offer(*TRY(active_share_context(c.app)), id, accept);
  });
  r.add("share_cancel", Shape::Sync, [](Call& c) -> Result<Json> {
    auto id = TRY(c.args.string("id"));
    cancel_share_id(*TRY(active_share_context(c.app)), id);
    return Json(nullptr);
  });
  r.add("share_clear_finished", Shape::Sync, [](Call& c) -> Result<Json> {
    clear_finished(*TRY(active_share_context(c.app)));
    return Json(nullptr);
  });
  // Works from the path and title alone, so it answers with Share off too.
  r.add("share_series_items", Shape::Async, [](Call& c) -> Result<Json> {
    auto path = TRY(c.args.string("path"));
    auto title = TRY(c.args.string("title"));
    Json out = Json::array();
    for (const auto& item : share_series_items(std::filesystem::u8path(path), title))
      out.push_back(send_item_json(item));
    return out;
  });
  r.add("share_send", Shape::Async, [](Call& c) -> Result<Json> {
    auto peer = TRY(c.args.string("peerId"));
    auto list = TRY(c.args.records("items"));
    std::vector<SendItem> items;
    // One unreadable item refuses the whole list before anything is sent.
    for (const auto& item : list) {
      auto read = read_record(item, kSendItemRecord);
      if (!read) return fail(c.args.invalid("items", read.error()));
      items.push_back(send_item_from(*read));
    }
    auto ctx = TRY(active_share_context(c.app));
    SendDeps deps;
    App* app = &c.app;
    // Captures the app and not the call, because the job may run after the command has returned
    // and its call is gone.
    deps.spawn = [app](std::function<void()> job) { app->workers().spawn(std::move(job)); };
    return Json(TRY(share_send(ctx, peer, std::move(items), std::move(deps))));
  });
  r.add("share_peers", Shape::Sync, [](Call& c) -> Result<Json> {
    auto ctx = TRY(active_share_context(c.app));
    auto ms = ctx->clock->unix_ms();
    // The fingerprint a peer announces, which sending to it pins: the page derives from it and this device's
    // own the short code both devices show, so the user can compare them.
    std::map<std::string, std::string> pinned;
    {
      // The fingerprints are copied out and the lock released before list_peers gets the same
      // peers. A peer that appears in between is simply listed without "fp".
      std::lock_guard hold(ctx->peers.lock);
      for (const auto& [key, e] : ctx->peers.entries)
        if (e.tls) pinned.insert_or_assign(e.peer.id, e.tls->fp);
    }
    Json out = Json::array();
    // Milliseconds become whole seconds; when the clock gives no time, none is passed on.
    for (const auto& p : list_peers(ctx->peers, ms ? std::optional(*ms / 1000) : std::nullopt)) {
      Json j = peer_json(p);
      if (auto it = pinned.find(p.id); it != pinned.end()) j["fp"] = it->second;
      out.push_back(std::move(j));
    }
    return out;
  });
}

}  // namespace pln
