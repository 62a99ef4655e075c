/*
 * Orders the work at the program's start and end and passes on what later starts hand over. Setup
 * fills the stores, creates the tray and then takes up files, server and registrations; the exit
 * hook stops the services that still use the application. Links from a second start go through the
 * same check and event as any other deep-link payload.
 */
#include "shell/lifecycle.hpp"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include "core/log.hpp"
#include "ocr/recognition_calls.hpp"
#include "opds/commands.hpp"
#include "platform/desktop_entry.hpp"
#include "platform/system.hpp"
#include "platform/url.hpp"
#include "share/commands.hpp"
#include "shell/keep_awake.hpp"
#include "shell/open_files.hpp"
#include "shell/startup.hpp"
#include "shell/state.hpp"
#include "sources/managed_install.hpp"
#include "sources/managed_server.hpp"

namespace pln {

namespace {

auto log() { return logger("app_lib::lifecycle"); }

}  // namespace

Status setup_app(App& app, const std::vector<std::string>& argv, const SetupHooks& hooks) {
  init_stores(app);
  // A failure here returns at once, before any file is queued or the managed server is started.
  TRY(hooks.create_tray());
  collect_open_files(app, argv);
  start_managed_server_at_launch(app);
  hooks.listen_for_hand_overs();
  if (auto registered = register_url_scheme(temp_ledger(app), kDeepLinkScheme, current_executable()); !registered)
    log()->info("deep links are not registered with the desktop: {}", registered.error());
  if (auto registered = register_file_types(temp_ledger(app), current_executable()); !registered)
    log()->info("the file manager does not offer Pagelin for comic archives: {}", registered.error());
  return {};
}

Json deep_link_payload(const std::vector<std::string>& args) {
  Json urls = Json::array();
  for (const auto& a : args)
    if (url_scheme(a) == kDeepLinkScheme) urls.push_back(a);
  return urls;
}

// The list is built in full before anything is shown, so one item that is not a URL drops the
// whole payload and no partial event goes out.
void relay_deep_links(App& app, const Json& payload) {
  if (!payload.is_array()) return;
  Json urls = Json::array();
  for (const auto& item : payload) {
    auto url = item.is_string() ? normalize_url(item.get_ref<const std::string&>()) : std::nullopt;
    if (!url) return;
    urls.push_back(*url);
  }
  app.window().show_main_window();
  app.emit("deep-link", urls);
}

void forward_second_instance(App& app, const std::vector<std::string>& args, const std::string& cwd) {
  // relay_deep_links would emit an event even for an empty list, hence the check.
  if (Json links = deep_link_payload(args); !links.empty()) relay_deep_links(app, links);
  app.window().show_main_window();
  // Relative paths are meant from the second start's directory, not from this process's own, so
  // cwd goes along.
  collect_open_files(app, args, cwd);
}

CloseAction close_action(App& app, bool tray_host_present) {
  // Hidden without a tray host, the program would run on where nothing shows it or brings it back.
  if (!tray_host_present) return CloseAction::Exit;
  // Relaxed order is enough: the flag is read alone and no other data is published through it.
  return app.state<CloseToTray>().unlocked().enabled.load(std::memory_order_relaxed) ? CloseAction::Hide
                                                                                     : CloseAction::Exit;
}

void run_exit_hook(App& app) {
  stop_managed_server(app);
  // The sharing servers' requests answer through the application: they end before it does.
  stop_opds_services(app);
  // These return before the application goes away, so no request is left calling into it.
  stop_share_services(app);
  (void)set_keep_awake(app, false);
  // A recognition of a dense page can run for a minute: it stops at its next region.
  stop_recognitions(app);
  log()->info("exit: managed server stopped, keep-awake released");
}

}  // namespace pln
