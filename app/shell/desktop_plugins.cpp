/*
 * Finds a plugin command by name in a fixed table and serves it with a small handler that unpacks
 * the page's arguments, checks them and calls the platform layer. TRY returns the first error from
 * the handler, so nothing after a bad argument or failed call runs. The handlers keep no state
 * between calls, and commands with nothing to tell answer JSON null.
 */
#include "shell/desktop_plugins.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/desktop_entry.hpp"
#include "platform/desktop_open.hpp"
#include "platform/notifications.hpp"
#include "platform/system.hpp"
#include "platform/url.hpp"

namespace pln {

namespace fs = std::filesystem;

bool opener_allows(std::string_view url) {
  for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"})
    if (url.starts_with(prefix)) return true;
  return false;
}

Result<FileDialogRequest> read_dialog_request(const Args& args) {
  FileDialogRequest r;
  auto options = TRY(args.opt_record("options"));
  // Without options the request keeps its default values.
  if (!options) return r;
  Args o(args.command(), *options);
  r.directory = TRY(o.opt_boolean("directory")).value_or(false);
  r.multiple = TRY(o.opt_boolean("multiple")).value_or(false);
  r.title = TRY(o.opt_string("title"));
  // Only a leading "~/" is expanded below; "~" alone, or any path when no home is found, stays as
  // sent. With the home /home/u, "~/Music" becomes "/home/u/Music". The slash is cut along with
  // the tilde because joining an absolute "/Music" would throw the home away.
  r.default_path = TRY(o.opt_string("defaultPath"));
  // "~/Music": a folder of the user's, wherever their home is.
  if (r.default_path && r.default_path->starts_with("~/"))
    if (auto home = home_folder()) r.default_path = (*home / r.default_path->substr(2)).string();
  // One filter with a bad name or extension list fails the whole request.
  for (const Json& f : TRY(o.opt_records("filters")).value_or(std::vector<Json>{})) {
    Args filter(args.command(), f);
    r.filters.push_back({TRY(filter.string("name")), TRY(filter.strings("extensions"))});
  }
  return r;
}

namespace {

Result<Json> done(Status s) {
  TRY(std::move(s));
  return Json(nullptr);
}

Result<Json> dialog_open(PluginHost& h, const Args& a) {
  auto request = TRY(read_dialog_request(a));
  auto chosen = TRY(h.window.choose_paths(request));
  // A dialog closed without a choice and an empty choice both answer null. With multiple set, even
  // a single path comes back as an array.
  if (!chosen || chosen->empty()) return Json(nullptr);
  if (request.multiple) return Json(*chosen);
  return Json(chosen->front());
}

Result<Json> open_url(PluginHost&, const Args& a) {
  auto url = TRY(a.string("url"));
  auto normal = normalize_url(url);
  // The text that passed the check is the one opened, while the error quotes the URL as the page
  // sent it.
  if (!normal || !opener_allows(*normal)) return fail(fmt::format("Not allowed to open url {}", url));
  return done(open_uri(*normal));
}

// "paths" wins when both are given, and "path" is required only without it.
Result<Json> reveal_item_in_dir(PluginHost&, const Args& a) {
  std::vector<std::string> paths;
  if (auto many = TRY(a.opt_strings("paths")))
    paths = std::move(*many);
  else
    paths.push_back(TRY(a.string("path")));
  // Each path is checked just before it is revealed, so when the second of two is missing, the
  // first has already been shown.
  for (const auto& p : paths) {
    std::error_code ec;
    // With the error code a failed lookup does not throw; it counts as not found.
    if (p.empty() || !fs::exists(fs::path(p), ec)) return fail(fmt::format("No such file or folder: {}", p));
    TRY(reveal_item(p));
  }
  return Json(nullptr);
}

Result<Json> notify(PluginHost&, const Args& a) {
  auto options = TRY(a.record("options"));
  Args o(a.command(), options);
  auto title = TRY(o.string("title"));
  auto body = TRY(o.opt_string("body")).value_or("");
  return done(show_notification(title, body));
}

Result<Json> enable(PluginHost& h, const Args&) {
  fs::path exe = current_executable();
  // An empty path is refused here, before an autostart entry could be made for it.
  if (exe.empty()) return fail("The program's own file is unknown.");
  return done(enable_autostart(temp_ledger(h.app), exe));
}

}  // namespace

const PluginHandler* find_desktop_plugin(std::string_view name) {
  // Built on the first call and kept until the program ends, so the returned handler pointers stay
  // valid.
  static const std::vector<std::pair<std::string_view, PluginHandler>> table{
      {"plugin:dialog|open", dialog_open},
      {"plugin:opener|open_url", open_url},
      {"plugin:opener|reveal_item_in_dir", reveal_item_in_dir},
      {"plugin:notification|is_permission_granted",
       [](PluginHost&, const Args&) -> Result<Json> { return Json(notification_service_available()); }},
      {"plugin:notification|request_permission",
       [](PluginHost&, const Args&) -> Result<Json> {
         // Nobody is asked: the answer depends only on whether a notification service is there.
         return Json(notification_service_available() ? "granted" : "denied");
       }},
      {"plugin:notification|notify", notify},
      {"plugin:autostart|enable", enable},
      {"plugin:autostart|disable", [](PluginHost&, const Args&) { return done(disable_autostart()); }},
      {"plugin:autostart|is_enabled",
       [](PluginHost&, const Args&) -> Result<Json> { return Json(autostart_enabled()); }},
  };
  for (const auto& [n, handler] : table)
    if (n == name) return &handler;
  return nullptr;
}

}  // namespace pln
