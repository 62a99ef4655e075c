// The program's one window, labelled "main": a GTK window without the platform's frame holding the web
// view that shows the embedded front end, with the page's command channel (the schemes: uri_schemes.hpp).
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "core/app.hpp"
#include "shell/plugins.hpp"
#include "shell/schemes.hpp"

namespace pln {

struct WindowOptions {
  bool automation = false;    // WebKitWebDriver may drive the window; the page gets its test hooks
  Capabilities capabilities;  // plugin commands the page may call
};

class MainWindow final : public WindowControl, public WindowHost {
 public:
  explicit MainWindow(WindowOptions options);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Builds the window over the prepared application and shows the front end. Main thread.
  void open(App& app, const SchemeTable& schemes);
  // Draws page 1 of the file named on the command line over the view until the front end shows it (or
  // 20 s pass), when the reader is sure to open there. Main thread; the decoding runs on a worker. Asked
  // before open(), the page is drawn before the web engine starts.
  void preview_first_page(App& app, const std::string& file);
  // For tests: how often the preview was drawn, and whether it is up now. Main thread.
  std::pair<int, bool> page_preview_state() const;
  // Hands one back-end event to the page's listeners. Main thread.
  void deliver_event(const std::string& name, const Json& payload);
  // The code the program ends with, once the main loop has returned.
  int exit_code() const { return exit_code_; }
  bool restart_requested() const { return restart_; }

  // WindowControl (main thread)
  void minimize() override;
  void toggle_maximize() override;
  void close() override;
  void set_fullscreen(bool on) override;
  bool is_fullscreen() const override;
  bool is_visible() const override;
  void start_dragging() override;
  void hide_page_preview() override;
  Result<std::optional<std::vector<std::string>>> choose_paths(const FileDialogRequest& request) override;

  // Whether a tray host shows the icon, asked when the window is closed with close-to-tray on.
  void set_tray_host(std::function<bool()> present) { tray_host_present_ = std::move(present); }

  // WindowHost (any thread)
  void show_main_window() override;
  void request_exit(int code) override;
  void request_restart() override;
  bool tray_shown() const override { return tray_host_present_ && tray_host_present_(); }

  struct Native;

 private:
  WindowOptions options_;
  std::unique_ptr<Native> native_;
  std::function<bool()> tray_host_present_;
  int exit_code_ = 0;
  bool restart_ = false;
  bool quitting_ = false;
};

}  // namespace pln
