/*
 * Asks logind for a sleep inhibitor and returns it as an object whose lifetime is the block.
 * block_sleep makes a blocking bus call, takes the descriptor out of the reply's list and gives it
 * to an FdBlock. logind ends the inhibitor when that descriptor closes, so dropping the FdBlock is
 * all a caller has to do.
 */
#include "platform/sleep_inhibitor.hpp"

#include <gio/gunixfdlist.h>

#include "platform/gio_handles.hpp"
#include "platform/unique_fd.hpp"

namespace pln {
namespace {

constexpr int kCallTimeoutMs = 5000;

class FdBlock final : public SleepBlock {
 public:
  explicit FdBlock(int fd) : fd_(fd) {}

 private:
  UniqueFd fd_;
};

class LogindInhibitor final : public SleepInhibitor {
 public:
  Result<std::unique_ptr<SleepBlock>> block_sleep(std::string_view why) override {
    // The inhibitor lives in the descriptor, not in the connection, which can go at once.
    BusPtr bus = TRY(connect_bus(G_BUS_TYPE_SYSTEM));
    std::string reason(why);
    GErrorSlot err;
    GUnixFDList* fd_list = nullptr;
    GVariantPtr reply(g_dbus_connection_call_with_unix_fd_list_sync(
        bus.get(), "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
        g_variant_new("(ssss)", "sleep", "Pagelin", reason.c_str(), "block"), G_VARIANT_TYPE("(h)"),
        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &fd_list, nullptr, err.out()));
    // Owned before the reply is tested, so each return below releases the list.
    GObjectPtr<GUnixFDList> fds(fd_list);
    if (!reply) return fail(err.text());
    // The reply holds a position in the descriptor list, not a descriptor number.
    gint32 index = -1;
    g_variant_get(reply.get(), "(h)", &index);
    if (!fds) return fail("logind sent no inhibitor descriptor");
    int fd = g_unix_fd_list_get(fds.get(), index, err.out());  // a duplicate, close-on-exec
    if (fd < 0) return fail(err.text());
    return std::make_unique<FdBlock>(fd);
  }
};

}  // namespace

std::shared_ptr<SleepInhibitor> logind_sleep_inhibitor() { return std::make_shared<LogindInhibitor>(); }

}  // namespace pln
