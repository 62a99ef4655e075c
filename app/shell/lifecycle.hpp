// The program's life around its window: the setup hook, hand-overs from second starts, deep links, what
// closing the window does, and the exit hook. Nothing here knows GTK: the window side passes in what
// only it can do.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "core/app.hpp"

namespace pln {

inline constexpr std::string_view kDeepLinkScheme = "pagelin";

// What the setup hook needs from the window side.
struct SetupHooks {
  std::function<Status()> create_tray;          // the tray menu and icon; an error ends the start
  std::function<void()> listen_for_hand_overs;  // second starts and their deep links reach the program
};

// Runs once the window exists: the stores of the per-user folders, the tray, the start's own open-with
// files (`argv`, program path first), the managed server's start-up task, hand-overs, and the per-user
// registration of the deep-link scheme (its failure is only logged).
Status setup_app(App& app, const std::vector<std::string>& argv, const SetupHooks& hooks);

// The arguments that are URLs of the deep-link scheme, as the payload of the deep-link event.
Json deep_link_payload(const std::vector<std::string>& args);

// A payload that is a list of URLs: shows the window and emits "deep-link" with the normalised URLs in
// the same order. Anything else is ignored.
void relay_deep_links(App& app, const Json& payload);

// A second start handed over its arguments and working directory: its deep links, the window, then its
// open-with files.
void forward_second_instance(App& app, const std::vector<std::string>& args, const std::string& cwd);

enum class CloseAction { Hide, Exit };

// Closing the window with close-to-tray on hides it to the tray while a tray host shows the icon; with it
// off, or with no tray host (GNOME without an AppIndicator extension), the program ends.
CloseAction close_action(App& app, bool tray_host_present);

// The exit hook: stops the managed server, then releases keep-awake.
void run_exit_hook(App& app);

}  // namespace pln
