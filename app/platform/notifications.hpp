// Desktop notifications through the org.freedesktop.Notifications service on the session bus.
#pragma once
#include <string_view>

#include "core/result.hpp"

namespace pln {

// A notification service answers on the session bus.
bool notification_service_available();

// Shows one notification from "Pagelin". The error is the bus's text.
Status show_notification(std::string_view title, std::string_view body);

}  // namespace pln
