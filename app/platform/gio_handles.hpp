// Ownership of GLib and GIO values inside the platform layer, and private D-Bus connections.
#pragma once
#include <gio/gio.h>

#include <memory>
#include <string>

#include "core/result.hpp"

namespace pln {

template <class T, auto Free>
struct GFreeWith {
  void operator()(T* p) const { Free(p); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GFreeWith<T, g_object_unref>>;
using GCharPtr = std::unique_ptr<gchar, GFreeWith<gchar, g_free>>;
using GVariantPtr = std::unique_ptr<GVariant, GFreeWith<GVariant, g_variant_unref>>;

// The out-parameter of a GLib call that can fail.
struct GErrorSlot {
  GError* e = nullptr;
  GErrorSlot() = default;
  GErrorSlot(const GErrorSlot&) = delete;
  ~GErrorSlot() {
    if (e) g_error_free(e);
  }
  GError** out() { return &e; }
  std::string text() const { return e && e->message ? e->message : "unknown error"; }
};

// A connection of this program's own to the session or system bus (the address of
// $DBUS_SESSION_BUS_ADDRESS / $DBUS_SYSTEM_BUS_ADDRESS when set), closed when dropped. Never the
// process-wide shared connection, whose loss would end the program.
struct CloseBus {
  void operator()(GDBusConnection* c) const {
    g_dbus_connection_close_sync(c, nullptr, nullptr);
    g_object_unref(c);
  }
};
using BusPtr = std::unique_ptr<GDBusConnection, CloseBus>;
Result<BusPtr> connect_bus(GBusType type);

}  // namespace pln
