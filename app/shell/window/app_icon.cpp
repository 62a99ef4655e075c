/*
 * Decodes the embedded PNG into GTK's default window icon, then passes the PNG and SVG bytes to
 * install_app_icon. The two steps are independent: a failure in either is logged and start-up goes
 * on, and the returned path is empty only when the installation gave none.
 */
#include "shell/window/app_icon.hpp"

#include <gtk/gtk.h>
#include <spdlog/spdlog.h>

#include <string_view>

#include "core/log.hpp"
#include "platform/desktop_entry.hpp"

namespace pln {

namespace {

std::string_view text(std::span<const unsigned char> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

void set_default_window_icon() {
  auto png = app_icon_png();
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return;
  GError* err = nullptr;
  if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), &err) && gdk_pixbuf_loader_close(loader, &err)) {
    // The loader owns this pixbuf and GTK takes its own reference, so releasing the loader below
    // leaves the icon alive.
    if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_default_icon(icon);
  } else {
    logger("app_lib::icon")->warn("the window icon cannot be read: {}", err ? err->message : "unknown error");
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  if (err) g_error_free(err);
  g_object_unref(loader);
}

}  // namespace

std::filesystem::path use_app_icon(const TempLedger& ledger) {
  set_default_window_icon();
  auto installed = install_app_icon(ledger, text(app_icon_png()), text(app_icon_svg()));
  if (!installed) {
    logger("app_lib::icon")->info("the icon is not installed for the desktop: {}", installed.error());
    return {};
  }
  return *installed;
}

}  // namespace pln
