// The page's own notifications (the Notification object): allowed for the program's origin and shown
// through the desktop's notification service.
#pragma once
#include <webkit2/webkit2.h>

namespace pln {

void route_web_notifications(WebKitWebContext* context, WebKitWebView* view);

}  // namespace pln
