// The sharing password, kept in the desktop's keyring. Without one it is kept in memory for this run only
// and the user is told so; it is never written to a file.
#include <spdlog/spdlog.h>

#include <nlohmann/json.hpp>

#include "core/app.hpp"
#include "core/log.hpp"
#include "opds/commands.hpp"
#include "platform/secret_store.hpp"

namespace pln {

namespace {

constexpr std::string_view kSecretName = "opds.pass";
constexpr std::string_view kNoKeyring = "No keyring is available to keep the sharing password.";

// This run's copy: what was last set or read, so a password the keyring could not take still works.
struct SharingPassword {
  std::optional<std::string> known;
};

}  // namespace

void manage_password_state(App& app) { app.manage<SharingPassword>("SharingPassword"); }

void register_password_commands(Registry& r) {
  r.add("opds_password_get", Shape::Async, [](Call& c) -> Result<Json> {
    auto state = TRY(c.app.state<SharingPassword>().lock());
    if (!state->known) {
      auto saved = secret_lookup(kSecretName);
      if (!saved) {
        logger("app_lib::opds")->warn("the keyring could not be read: {}", saved.error());
        return Json("");
      }
      state->known = saved->value_or("");
    }
    return Json(*state->known);
  });
  r.add("opds_password_set", Shape::Async, [](Call& c) -> Result<Json> {
    auto password = TRY(c.args.string("password"));
    auto state = TRY(c.app.state<SharingPassword>().lock());
    state->known = password;
    if (password.empty()) {
      // Nothing is left to protect when the keyring cannot be reached.
      if (auto cleared = secret_clear(kSecretName); !cleared)
        logger("app_lib::opds")->warn("the keyring could not be cleared: {}", cleared.error());
      return Json(nullptr);
    }
    if (auto kept = secret_store(kSecretName, "Pagelin sharing password", password); !kept) {
      logger("app_lib::opds")->warn("the keyring could not keep the sharing password: {}", kept.error());
      return fail(std::string(kNoKeyring));
    }
    return Json(nullptr);
  });
}

}  // namespace pln
