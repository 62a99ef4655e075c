#include "platform/secret_store.hpp"

#include <libsecret/secret.h>

#include <optional>

#include "platform/gio_handles.hpp"
#include "platform/loaded_library.hpp"

namespace pln {

namespace {

// libsecret's entry points, from the library opened at the first use of the keyring: most runs never touch it.
struct Secret {
  decltype(&secret_password_lookup_sync) lookup = nullptr;
  decltype(&secret_password_store_sync) store = nullptr;
  decltype(&secret_password_clear_sync) clear = nullptr;
  decltype(&secret_password_free) free = nullptr;
};

Result<const Secret*> secret_library() {
  const Secret* loaded = bound_table<Secret>(PAGELIN_SECRET_LIBRARY, [](LoadedLibrary& lib, Secret& s) {
    lib.bind(s.lookup, "secret_password_lookup_sync");
    lib.bind(s.store, "secret_password_store_sync");
    lib.bind(s.clear, "secret_password_clear_sync");
    lib.bind(s.free, "secret_password_free");
  });
  if (!loaded) return fail("The system keyring cannot be reached: its library (libsecret) is not installed.");
  return loaded;
}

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
  const Secret* lib = TRY(secret_library());
  TRY(session_bus());
  GErrorSlot err;
  std::string key(name);
  gchar* found = lib->lookup(schema(), nullptr, err.out(), "app", "pagelin", "key", key.c_str(), nullptr);
  if (err.e) return fail(err.text());
  if (!found) return std::optional<std::string>{};
  std::string out(found);
  lib->free(found);
  return std::optional<std::string>{std::move(out)};
}

Status secret_store(std::string_view name, std::string_view label, std::string_view secret) {
  const Secret* lib = TRY(secret_library());
  TRY(session_bus());
  GErrorSlot err;
  std::string key(name), shown(label), value(secret);
  gboolean ok = lib->store(schema(), SECRET_COLLECTION_DEFAULT, shown.c_str(), value.c_str(), nullptr, err.out(), "app",
                           "pagelin", "key", key.c_str(), nullptr);
  if (!ok) return fail(err.text());
  return {};
}

Status secret_clear(std::string_view name) {
  const Secret* lib = TRY(secret_library());
  TRY(session_bus());
  GErrorSlot err;
  std::string key(name);
  lib->clear(schema(), nullptr, err.out(), "app", "pagelin", "key", key.c_str(), nullptr);
  if (err.e) return fail(err.text());
  return {};
}

}  // namespace pln
