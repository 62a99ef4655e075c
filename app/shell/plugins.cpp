/*
 * Decides whether the page may call a plugin command and on which thread it is answered.
 * route_command sends web, updater and speech commands to a worker after the capability check,
 * runs other plugin commands at once through call_plugin, and hands the remaining names to the
 * ordinary dispatcher. call_plugin repeats the check itself, then looks for a handler in the local
 * table and after that among the desktop plugins. EventListeners holds the page's subscriptions
 * behind a mutex, and the listen and unlisten commands change it.
 */
#include "shell/plugins.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>

#include "media/commands.hpp"
#include "shell/desktop_plugins.hpp"
#include "shell/http_plugin.hpp"
#include "shell/speech_plugin.hpp"
#include "shell/updater_plugin.hpp"

namespace pln {

// A plugin command needs both an entry here and a handler. Adding only the handler leaves it
// refused; adding only the entry turns the refusal into "not found". The list is built on first
// use and shared by reference afterwards.
const Capabilities& main_window_capabilities() {
  static const Capabilities granted{
      "plugin:app|version",
      "plugin:event|listen",
      "plugin:event|unlisten",
      "plugin:window|minimize",
      "plugin:window|toggle_maximize",
      "plugin:window|close",
      "plugin:window|start_dragging",
      "plugin:window|set_fullscreen",
      "plugin:window|is_fullscreen",
      "plugin:window|is_visible",
      "plugin:window|hide_page_preview",
      "plugin:dialog|open",
      "plugin:opener|open_url",
      "plugin:opener|reveal_item_in_dir",
      "plugin:notification|is_permission_granted",
      "plugin:notification|request_permission",
      "plugin:notification|notify",
      "plugin:updater|check",
      "plugin:updater|download_and_install",
      "plugin:autostart|enable",
      "plugin:autostart|disable",
      "plugin:autostart|is_enabled",
      "plugin:http|fetch",
      "plugin:http|fetch_send",
      "plugin:http|fetch_read_body",
      "plugin:http|fetch_cancel",
      "plugin:http|fetch_cancel_body",
      "plugin:speech|voices",
      "plugin:speech|speak",
      "plugin:music|stream_base",
  };
  return granted;
}

// Names are compared whole and case-sensitively, with no wildcards, so granting one command of a
// plugin grants none of its others.
Status check_capability(const Capabilities& granted, std::string_view name) {
  if (std::find(granted.begin(), granted.end(), name) == granted.end())
    return fail(fmt::format("Command {} not allowed by ACL", name));
  return {};
}

// Registering the same handler twice makes two listeners with separate ids, and the handler then
// appears twice in handlers().
std::uint64_t EventListeners::listen(std::string event, std::uint64_t handler) {
  std::lock_guard l(mutex_);
  std::uint64_t id = next_id_++;
  entries_.push_back(Entry{id, std::move(event), handler});
  return id;
}

// Both the id and the event name must match. An unknown id, or a right id under another event,
// removes nothing and is no error.
void EventListeners::unlisten(std::string_view event, std::uint64_t id) {
  std::lock_guard l(mutex_);
  std::erase_if(entries_, [&](const Entry& e) { return e.id == id && e.event == event; });
}

// Returns a copy in registration order, so the caller can run the handlers without holding the
// lock. A listener removed after the copy was taken may therefore still be in it.
std::vector<std::uint64_t> EventListeners::handlers(std::string_view event) const {
  std::lock_guard l(mutex_);
  std::vector<std::uint64_t> out;
  for (const auto& e : entries_)
    if (e.event == event) out.push_back(e.handler);
  return out;
}

// next_id_ is not reset, so ids stay unique across page loads: a late unlisten from the old page
// cannot remove a listener of the new one.
void EventListeners::clear() {
  std::lock_guard l(mutex_);
  entries_.clear();
}

namespace {

// Runs the action at once on the calling thread and answers null, for window operations that have
// no result of their own.
Result<Json> done(std::function<void()> action) {
  action();
  return Json(nullptr);
}

const PluginHandler* find_plugin(std::string_view name) {
  // Static and never changed after it is built, so the pointers handed out below stay valid for
  // the rest of the run.
  static const std::vector<std::pair<std::string_view, PluginHandler>> table{
      {"plugin:app|version", [](PluginHost&, const Args&) -> Result<Json> { return Json(PAGELIN_VERSION); }},
      {"plugin:event|listen",
       [](PluginHost& h, const Args& a) -> Result<Json> {
         auto event = TRY(a.string("event"));
         auto handler = TRY(a.u64("handler"));
         if (event.empty()) return fail("The event name is empty.");
         return Json(h.listeners.listen(std::move(event), handler));
       }},
      {"plugin:event|unlisten",
       [](PluginHost& h, const Args& a) -> Result<Json> {
         auto event = TRY(a.string("event"));
         auto id = TRY(a.u64("eventId"));
         h.listeners.unlisten(event, id);
         return Json(nullptr);
       }},
      {"plugin:window|minimize", [](PluginHost& h, const Args&) { return done([&] { h.window.minimize(); }); }},
      {"plugin:window|toggle_maximize",
       [](PluginHost& h, const Args&) { return done([&] { h.window.toggle_maximize(); }); }},
      {"plugin:window|close", [](PluginHost& h, const Args&) { return done([&] { h.window.close(); }); }},
      {"plugin:window|start_dragging",
       [](PluginHost& h, const Args&) { return done([&] { h.window.start_dragging(); }); }},
      {"plugin:window|set_fullscreen",
       [](PluginHost& h, const Args& a) -> Result<Json> {
         // A missing or wrongly typed value returns the error here, before the window is touched.
         bool on = TRY(a.boolean("value"));
         return done([&] { h.window.set_fullscreen(on); });
       }},
      {"plugin:window|is_fullscreen",
       [](PluginHost& h, const Args&) -> Result<Json> { return Json(h.window.is_fullscreen()); }},
      {"plugin:window|is_visible",
       [](PluginHost& h, const Args&) -> Result<Json> { return Json(h.window.is_visible()); }},
      {"plugin:window|hide_page_preview",
       [](PluginHost& h, const Args&) { return done([&] { h.window.hide_page_preview(); }); }},
      // WebKitGTK's media player loads no custom scheme: audio comes from the music stream instead.
      {"plugin:music|stream_base",
       [](PluginHost& h, const Args&) -> Result<Json> { return Json(TRY(music_stream_url(h.app))); }},
  };
  for (const auto& [n, handler] : table)
    if (n == name) return &handler;
  return find_desktop_plugin(name);
}

}  // namespace

// The check comes before the lookup, so a name that is neither granted nor known answers the ACL
// error. The web, speech and updater branches run on the caller's thread and may block it, which
// is why route_command does not come through here for them.
Result<Json> call_plugin(PluginHost& host, const Capabilities& granted, std::string_view name, const Json& args) {
  TRY(check_capability(granted, name));
  if (is_http_plugin_command(name)) return call_http_plugin(host.app.state<HttpRequests>(), name, Args(name, args));
  if (is_speech_plugin_command(name)) return call_speech_plugin(name, Args(name, args));
  if (is_updater_plugin_command(name))
    return call_updater_plugin(host.app.state<PendingUpdates>(), name, Args(name, args),
                               [&host](std::string_view event, const Json& payload) { host.app.emit(event, payload); });
  const PluginHandler* handler = find_plugin(name);
  if (!handler) return fail(fmt::format("Command {} not found", name));
  Args reader(name, args);
  return (*handler)(host, reader);
}

void route_command(PluginHost& host, const Capabilities& granted, std::string_view name, const Json& args,
                   const Resolver& resolver) {
  if (is_http_plugin_command(name) || is_updater_plugin_command(name) || is_speech_plugin_command(name)) {
    // Web requests and updates wait on the network, speech on the voice: they run on a worker, never on the
    // window's thread.
    if (auto allowed = check_capability(granted, name); !allowed) {
      // Refusing here answers straight away and starts no worker; the worker's calls below do not
      // check again.
      resolver.reject(allowed.error());
      return;
    }
    App& app = host.app;
    // The name and arguments are copied because the caller's views may be gone when the worker
    // runs. Only the App is kept by reference, so it must outlive the workers; the host and its
    // window are not captured, since window control belongs to the window's thread.
    host.app.workers().spawn([owned = std::string(name), args, resolver, &app] {
      Args reader(owned, args);
      if (is_http_plugin_command(owned))
        resolver.settle(call_http_plugin(app.state<HttpRequests>(), owned, reader));
      else if (is_speech_plugin_command(owned))
        resolver.settle(call_speech_plugin(owned, reader));
      else
        resolver.settle(
            call_updater_plugin(app.state<PendingUpdates>(), owned, reader,
                                [&app](std::string_view event, const Json& payload) { app.emit(event, payload); }));
    });
    return;
  }
  // What is left may use WindowControl, so it is answered on the calling thread, which has to be
  // the window's own.
  if (is_plugin_command(name)) {
    resolver.settle(call_plugin(host, granted, name, args));
    return;
  }
  invoke(host.app, name, args, resolver);
}

}  // namespace pln
