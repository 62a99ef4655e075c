#include "platform/notifications.hpp"

#include <string>

#include "platform/gio_handles.hpp"

namespace pln {

namespace {

constexpr int kCallTimeoutMs = 5000;

Result<GVariantPtr> call(const char* method, GVariant* params, const GVariantType* reply_type) {
  auto bus = TRY(connect_bus(G_BUS_TYPE_SESSION));
  GErrorSlot err;
  GVariantPtr reply(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
      method, params, reply_type, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, err.out()));
  if (!reply) return fail(err.text());
  return reply;
}

}  // namespace

bool notification_service_available() {
  return call("GetServerInformation", nullptr, G_VARIANT_TYPE("(ssss)")).has_value();
}

Status show_notification(std::string_view title, std::string_view body) {
  // The bus carries UTF-8 only.
  auto valid = [](std::string_view s) {
    GCharPtr v(g_utf8_make_valid(s.data(), static_cast<gssize>(s.size())));
    return std::string(v.get());
  };
  // Servers may read the body as markup and its text can come from the network (a peer's name): it goes
  // as text. The summary is plain text by the protocol.
  std::string summary = valid(title);
  GCharPtr escaped(g_markup_escape_text(valid(body).c_str(), -1));
  std::string text = escaped.get();
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  const gchar* no_actions[] = {nullptr};
  TRY(call("Notify",
           g_variant_new("(susss^asa{sv}i)", "Pagelin", 0u, "", summary.c_str(), text.c_str(), no_actions, &hints, -1),
           G_VARIANT_TYPE("(u)")));
  return {};
}

}  // namespace pln
