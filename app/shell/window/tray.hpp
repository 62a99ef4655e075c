// The tray icon (an AppIndicator, shown by the desktop's StatusNotifier host): id "main-tray", title
// "Pagelin", and the menu "Show Pagelin" / "Quit Pagelin". AppIndicator hosts open the menu on any
// click, so "Show Pagelin" is also how a click brings the window back.
#pragma once
#include <filesystem>
#include <functional>
#include <memory>

#include "core/result.hpp"

namespace pln {

class Tray {
 public:
  struct Actions {
    std::function<void()> show;  // "tray_show"
    std::function<void()> quit;  // "tray_quit"
  };
  // Main thread, after GTK is up. `icon_theme` is the folder the program's icon is installed in (empty:
  // the host shows its default).
  static Result<std::unique_ptr<Tray>> create(Actions actions, const std::filesystem::path& icon_theme);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // A tray host shows the icon now. Without one a window hidden to the tray could not come back.
  bool host_present() const;

  struct Native;

 private:
  explicit Tray(std::unique_ptr<Native> native);
  std::unique_ptr<Native> native_;
};

}  // namespace pln
