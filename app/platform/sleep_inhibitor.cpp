#include "platform/sleep_inhibitor.hpp"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

namespace pln {
namespace {

constexpr int kCallTimeoutMs = 5000;

template <class T, auto Free>
struct GPtr {
  T* p = nullptr;
  GPtr() = default;
  GPtr(const GPtr&) = delete;
  GPtr& operator=(const GPtr&) = delete;
  ~GPtr() {
    if (p) Free(p);
  }
};

struct GErrorHolder {
  GError* e = nullptr;
  ~GErrorHolder() {
    if (e) g_error_free(e);
  }
  std::string text() const { return e && e->message ? e->message : "unknown error"; }
};

class FdBlock final : public SleepBlock {
 public:
  explicit FdBlock(int fd) : fd_(fd) {}
  ~FdBlock() override { ::close(fd_); }

 private:
  int fd_;
};

class LogindInhibitor final : public SleepInhibitor {
 public:
  Result<std::unique_ptr<SleepBlock>> block_sleep(std::string_view why) override {
    GErrorHolder err;
    GPtr<gchar, g_free> address;
    address.p = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &err.e);
    if (!address.p) return fail("no system bus: " + err.text());
    GPtr<GDBusConnection, g_object_unref> bus;
    bus.p = g_dbus_connection_new_for_address_sync(
        address.p,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &err.e);
    if (!bus.p) return fail("no system bus: " + err.text());

    std::string reason(why);
    GPtr<GUnixFDList, g_object_unref> fds;
    GPtr<GVariant, g_variant_unref> reply;
    reply.p = g_dbus_connection_call_with_unix_fd_list_sync(
        bus.p, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
        g_variant_new("(ssss)", "sleep", "Pagelin", reason.c_str(), "block"), G_VARIANT_TYPE("(h)"),
        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &fds.p, nullptr, &err.e);
    g_dbus_connection_close_sync(bus.p, nullptr, nullptr);
    if (!reply.p) return fail(err.text());
    gint32 index = -1;
    g_variant_get(reply.p, "(h)", &index);
    if (!fds.p) return fail("logind sent no inhibitor descriptor");
    int fd = g_unix_fd_list_get(fds.p, index, &err.e);  // a duplicate, close-on-exec
    if (fd < 0) return fail(err.text());
    return std::make_unique<FdBlock>(fd);
  }
};

}  // namespace

SleepInhibitor& logind_sleep_inhibitor() {
  static LogindInhibitor inhibitor;
  return inhibitor;
}

}  // namespace pln
