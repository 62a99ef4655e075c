/*
 * Connects the front end's account commands to the functions behind them. Each secret handler
 * unpacks its string arguments, locks the single KeptSecrets that the App manages, and passes it
 * on together with the desktop keyring.
 */
#include <nlohmann/json.hpp>

#include "account/commands.hpp"
#include "account/device_id.hpp"
#include "account/secrets.hpp"
#include "core/app.hpp"

namespace pln {

void manage_account_state(App& app) { app.manage<KeptSecrets>("Secrets"); }

void register_account_commands(Registry& r) {
  r.add("device_id", Shape::Sync, [](Call&) -> Result<Json> { return Json(device_id()); });
  // The keyring may ask the user to unlock it: off the delivering thread.
  r.add("secret_set", Shape::Async, [](Call& c) -> Result<Json> {
    auto key = TRY(c.args.string("key"));
    auto value = TRY(c.args.string("value"));
    // The guard lives until the handler returns, so a keyring waiting for the user holds up the
    // other secret commands too.
    auto kept = TRY(c.app.state<KeptSecrets>().lock());
    TRY(set_secret(*kept, desktop_keyring(), key, value));
    return Json(nullptr);
  });
  r.add("secret_get", Shape::Async, [](Call& c) -> Result<Json> {
    auto key = TRY(c.args.string("key"));
    auto kept = TRY(c.app.state<KeptSecrets>().lock());
    auto found = TRY(get_secret(*kept, desktop_keyring(), key));
    // An absent secret becomes null, which keeps it distinct from a stored empty string.
    return found ? Json(*found) : Json(nullptr);
  });
  r.add("secret_delete", Shape::Async, [](Call& c) -> Result<Json> {
    auto key = TRY(c.args.string("key"));
    auto kept = TRY(c.app.state<KeptSecrets>().lock());
    TRY(delete_secret(*kept, desktop_keyring(), key));
    return Json(nullptr);
  });
}

}  // namespace pln
