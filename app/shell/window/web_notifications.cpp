/*
 * Lets the page's Notification calls reach the desktop: the program's origin gets the permission
 * in advance, other notification requests are granted as they come, and what the page shows goes
 * to show_notification.
 */
#include "shell/window/web_notifications.hpp"

#include <spdlog/spdlog.h>
#include <string>

#include "core/log.hpp"
#include "core/scheme.hpp"
#include "platform/notifications.hpp"

namespace pln {

namespace {

gboolean on_show(WebKitWebView*, WebKitNotification* notification, gpointer) {
  const char* title = webkit_notification_get_title(notification);
  const char* body = webkit_notification_get_body(notification);
  if (auto shown = show_notification(title ? title : "", body ? body : ""); !shown)
    logger("app_lib::notification")->warn("a notification was not shown: {}", shown.error());
  // TRUE tells WebKit the notification is dealt with, after a failure too, so a failed one is
  // logged and not displayed in another way.
  return TRUE;
}

gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  if (!WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return FALSE;  // the default: denied
  webkit_permission_request_allow(request);
  return TRUE;
}

}  // namespace

void route_web_notifications(WebKitWebContext* context, WebKitWebView* view) {
  std::string origin(kAppOrigin);
  WebKitSecurityOrigin* own = webkit_security_origin_new_for_uri(origin.c_str());
  GList* allowed = g_list_append(nullptr, own);
  // Reaches only web processes started after the call, so it belongs before the view's first load.
  webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
  // Frees the list's links alone; the origin has its own reference, given back on the next line.
  g_list_free(allowed);
  webkit_security_origin_unref(own);
  g_signal_connect(view, "show-notification", G_CALLBACK(on_show), nullptr);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission), nullptr);
}

}  // namespace pln
