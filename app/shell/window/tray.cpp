/*
 * Puts an icon with a small menu into the desktop's tray and turns clicks on its items into the
 * caller's callbacks. create() fills a Native step by step and wraps it in a Tray only once the
 * indicator is complete, so a failure on the way releases what was made so far. The click handler
 * works on Native's raw address, while host_present() asks the indicator for its current state at
 * each call.
 */
#include "shell/window/tray.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <spdlog/spdlog.h>

#include <string_view>

#include "core/log.hpp"
#include "platform/desktop_entry.hpp"

namespace pln {

struct Tray::Native {
  Actions actions;
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;

  ~Native() {
    if (indicator) g_object_unref(indicator);
    if (menu) g_object_unref(menu);
  }

  // The menu's one handler: the item's id says what to do; other ids do nothing.
  static void on_item(GtkMenuItem* item, gpointer data) {
    auto* n = static_cast<Native*>(data);
    std::string_view id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "pagelin-id"));
    if (id == "tray_show" && n->actions.show) n->actions.show();
    if (id == "tray_quit" && n->actions.quit) n->actions.quit();
  }

  static void on_connection(AppIndicator*, gboolean connected, gpointer) {
    logger("app_lib::tray")->info(connected ? "a tray host shows the icon" : "no tray host shows the icon");
  }
};

Result<std::unique_ptr<Tray>> Tray::create(Actions actions, const std::filesystem::path& icon_theme) {
  auto n = std::make_unique<Native>();
  n->actions = std::move(actions);
  n->menu = gtk_menu_new();
  if (!n->menu) return fail("The tray menu cannot be created.");
  // A new menu starts with a floating reference; sinking it makes it Native's own, which the
  // destructor can then drop.
  g_object_ref_sink(n->menu);
  for (auto [id, label] : {std::pair{"tray_show", "Show Pagelin"}, std::pair{"tray_quit", "Quit Pagelin"}}) {
    GtkWidget* item = gtk_menu_item_new_with_label(label);
    if (!item) return fail("The tray menu cannot be created.");
    // Only the pointer is stored, not a copy of the text; that holds because the ids are string
    // literals.
    g_object_set_data(G_OBJECT(item), "pagelin-id", const_cast<char*>(id));
    // Native stays at the same heap address when its unique_ptr moves into the Tray, so this
    // pointer outlasts create().
    g_signal_connect(item, "activate", G_CALLBACK(Native::on_item), n.get());
    gtk_menu_shell_append(GTK_MENU_SHELL(n->menu), item);
  }
  gtk_widget_show_all(n->menu);

  const std::string icon = icon_theme.empty() ? std::string() : std::string(kIconName);
  n->indicator = app_indicator_new("main-tray", icon.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!n->indicator) return fail("The tray icon cannot be created.");
  if (!icon_theme.empty()) app_indicator_set_icon_theme_path(n->indicator, icon_theme.c_str());
  app_indicator_set_title(n->indicator, "Pagelin");  // hosts show the title as the icon's tooltip
  app_indicator_set_menu(n->indicator, GTK_MENU(n->menu));
  app_indicator_set_status(n->indicator, APP_INDICATOR_STATUS_ACTIVE);
  g_signal_connect(n->indicator, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED, G_CALLBACK(Native::on_connection), nullptr);
  return std::unique_ptr<Tray>(new Tray(std::move(n)));
}

Tray::Tray(std::unique_ptr<Native> native) : native_(std::move(native)) {}
Tray::~Tray() = default;

bool Tray::host_present() const {
  // g_object_get writes a whole gboolean, which is an int; a C++ bool here would be too small.
  gboolean connected = FALSE;
  g_object_get(native_->indicator, "connected", &connected, nullptr);
  return connected;
}

}  // namespace pln
