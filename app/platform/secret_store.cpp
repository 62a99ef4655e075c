#include "platform/secret_store.hpp"

#include <libsecret/secret.h>

#include "platform/gio_handles.hpp"

namespace pln {

namespace {

const SecretSchema* schema() {
  static const SecretSchema s = {"com.pagelin.desktop.Secret",
                                 SECRET_SCHEMA_NONE,
                                 {{"app", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};
  return &s;
}

// libsecret talks over the process-wide session connection, which by default ends the program when the bus
// goes away. A keyring is never worth that: the connection is told to stay quiet before each use.
Status session_bus() {
  GErrorSlot err;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, err.out()));
  if (!bus) return fail(err.text());
  g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
  return {};
}

}  // namespace

Result<std::optional<std::string>> secret_lookup(std::string_view name) {
  TRY(session_bus());
  GErrorSlot err;
  std::string key(name);
  gchar* found =
      secret_password_lookup_sync(schema(), nullptr, err.out(), "app", "pagelin", "key", key.c_str(), nullptr);
  if (err.e) return fail(err.text());
  if (!found) return std::optional<std::string>{};
  std::string out(found);
  secret_password_free(found);
  return std::optional<std::string>{std::move(out)};
}

Status secret_store(std::string_view name, std::string_view label, std::string_view secret) {
  TRY(session_bus());
  GErrorSlot err;
  std::string key(name), shown(label), value(secret);
  gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, shown.c_str(), value.c_str(), nullptr,
                                           err.out(), "app", "pagelin", "key", key.c_str(), nullptr);
  if (!ok) return fail(err.text());
  return {};
}

Status secret_clear(std::string_view name) {
  TRY(session_bus());
  GErrorSlot err;
  std::string key(name);
  secret_password_clear_sync(schema(), nullptr, err.out(), "app", "pagelin", "key", key.c_str(), nullptr);
  if (err.e) return fail(err.text());
  return {};
}

}  // namespace pln
