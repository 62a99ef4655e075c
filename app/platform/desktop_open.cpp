/*
 * Hands folders, files and URLs to the desktop, turning paths into file URIs on the way.
 * show_folder and reveal_item both go through open_with_file_manager, which asks the session bus
 * service first and falls back to open_uri on the folder. open_uri launches the default
 * application through GIO.
 */
#include "platform/desktop_open.hpp"

#include <spdlog/spdlog.h>

#include "core/log.hpp"
#include "platform/gio_handles.hpp"
#include "platform/graphics_environment.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

constexpr int kCallTimeoutMs = 10000;  // enough for the bus to start an activatable file manager

Result<std::string> file_uri(const fs::path& p) {
  std::error_code ec;
  // g_filename_to_uri refuses a relative path, so the path is made absolute first.
  fs::path absolute = fs::absolute(p, ec);
  if (ec) return fail(ec.message());
  GErrorSlot err;
  GCharPtr uri(g_filename_to_uri(absolute.c_str(), nullptr, err.out()));
  if (!uri) return fail(err.text());
  return std::string(uri.get());
}

// FileManager1.ShowFolders / ShowItems with one URI.
Status ask_file_manager(const char* method, const std::string& uri) {
  auto bus = TRY(connect_bus(G_BUS_TYPE_SESSION));
  // The ^as format reads a null-terminated array: the closing nullptr marks its end.
  const gchar* uris[] = {uri.c_str(), nullptr};
  GErrorSlot err;
  GVariantPtr reply(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      method, g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, err.out()));
  if (!reply) return fail(err.text());
  return {};
}

// A failed call of whatever kind, a timeout included, is only logged; the caller then gets the
// result of opening `folder`.
Status open_with_file_manager(const char* method, const fs::path& target, const fs::path& folder) {
  auto uri = TRY(file_uri(target));
  auto asked = ask_file_manager(method, uri);
  if (asked) return {};
  logger("app_lib::opener")->info("no file manager service ({}); opening the folder instead", asked.error());
  return open_uri(TRY(file_uri(folder)));
}

}  // namespace

Status show_folder(const fs::path& folder) { return open_with_file_manager("ShowFolders", folder, folder); }

Status reveal_item(const fs::path& item) {
  // Made absolute first: the parent of a bare "a.cbz" would be empty and name no folder.
  fs::path parent = fs::absolute(item).parent_path();
  return open_with_file_manager("ShowItems", item, parent);
}

Status open_uri(std::string_view uri) {
  // A string_view need not end in a NUL, and GIO takes a C string.
  std::string text(uri);
  // The program's own graphics settings stay with it: the user's browser or viewer starts as it would anywhere.
  GObjectPtr<GAppLaunchContext> context(g_app_launch_context_new());
  for (const EnvChange& c : restored_graphics_environment(getenv))
    g_app_launch_context_unsetenv(context.get(), c.name.c_str());
  GErrorSlot err;
  if (!g_app_info_launch_default_for_uri(text.c_str(), context.get(), err.out())) return fail(err.text());
  return {};
}

}  // namespace pln
