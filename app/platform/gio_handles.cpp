/*
 * Opens a private bus connection in two steps, first asking GIO for the bus address and then
 * connecting to it; one error slot serves both, since a failure returns at once.
 */
#include "platform/gio_handles.hpp"

#include <fmt/format.h>

namespace pln {

Result<BusPtr> connect_bus(GBusType type) {
  const char* which = type == G_BUS_TYPE_SYSTEM ? "system" : "session";
  GErrorSlot err;
  GCharPtr address(g_dbus_address_get_for_bus_sync(type, nullptr, err.out()));
  if (!address) return fail(fmt::format("No {} bus: {}", which, err.text()));
  // The message-bus flag makes GIO send the Hello call that gives the connection its unique name.
  BusPtr bus(
      g_dbus_connection_new_for_address_sync(address.get(),
                                             GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                             nullptr, nullptr, err.out()));
  if (!bus) return fail(fmt::format("No {} bus: {}", which, err.text()));
  g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
  return bus;
}

}  // namespace pln
