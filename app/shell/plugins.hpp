// Plugin commands of the window ("plugin:window|minimize", "plugin:event|listen", "plugin:app|version"):
// routed before the command dispatcher and answered only when the window's capability list grants them;
// anything else answers "Command {name} not allowed by ACL". Nothing here knows GTK: window operations go
// through WindowControl, which the real window implements and tests fake.
#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.hpp"

namespace pln {

// A file or folder picker as the page asks for it.
struct FileDialogRequest {
  bool directory = false;
  bool multiple = false;
  std::optional<std::string> title;
  std::optional<std::string> default_path;
  struct Filter {
    std::string name;
    std::vector<std::string> extensions;
  };
  std::vector<Filter> filters;
};

// What plugin commands may ask of the window. Called on the window's own thread.
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  virtual void minimize() = 0;
  virtual void toggle_maximize() = 0;
  virtual void close() = 0;  // a close request, as from the window's own close button
  virtual void set_fullscreen(bool on) = 0;
  virtual bool is_fullscreen() const = 0;
  virtual bool is_visible() const = 0;
  virtual void start_dragging() = 0;  // moves the window with the pointer button that is down
  // Ends the window's own drawing of a file's first page: the interface shows the page now.
  virtual void hide_page_preview() {}
  // The chosen paths; none when the user cancelled.
  virtual Result<std::optional<std::vector<std::string>>> choose_paths(const FileDialogRequest&) {
    return fail("No file dialog is available.");
  }
};

// Where there is no window (the browser bridge, tests): its controls do nothing.
class NoWindowControl : public WindowControl {
 public:
  void minimize() override {}
  void toggle_maximize() override {}
  void close() override {}
  void set_fullscreen(bool) override {}
  bool is_fullscreen() const override { return false; }
  bool is_visible() const override { return true; }
  void start_dragging() override {}
};

// The plugin command names a window may call.
using Capabilities = std::vector<std::string>;

// What window "main" is granted.
const Capabilities& main_window_capabilities();

inline bool is_plugin_command(std::string_view name) { return name.starts_with("plugin:"); }

// "Command {name} not allowed by ACL" when the capability list does not grant the name.
Status check_capability(const Capabilities& granted, std::string_view name);

// The page's event listeners, registered through plugin:event|listen. Each has the event name and the
// page's own handler number; an event goes to the handlers listening to its name.
class EventListeners {
 public:
  std::uint64_t listen(std::string event, std::uint64_t handler);  // the listener's id
  void unlisten(std::string_view event, std::uint64_t id);
  std::vector<std::uint64_t> handlers(std::string_view event) const;
  void clear();  // a new page: nobody listens any more

 private:
  struct Entry {
    std::uint64_t id;
    std::string event;
    std::uint64_t handler;
  };
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  std::uint64_t next_id_ = 1;
};

struct PluginHost {
  App& app;
  WindowControl& window;
  EventListeners& listeners;
};

using PluginHandler = std::function<Result<Json>(PluginHost&, const Args&)>;

// Answers one plugin command: the capability check first, then the plugin's handler.
Result<Json> call_plugin(PluginHost& host, const Capabilities& granted, std::string_view name, const Json& args);

// A window command, or a plugin command when the name is one; "Command {name} not found" otherwise.
void route_command(PluginHost& host, const Capabilities& granted, std::string_view name, const Json& args,
                   const Resolver& resolver);

}  // namespace pln
