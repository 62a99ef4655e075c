// The secrets the front end keeps (the account token, tracker tokens, the Suwayomi and room passwords), in
// the desktop's keyring under app=pagelin and key=<name>. Without a keyring a secret is kept in memory for
// this run only; it never reaches a file or a log.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace pln {

inline constexpr std::string_view kNoKeyringForSecret =
    "No keyring is available, so Pagelin keeps this only until it closes.";

// The label the keyring shows for a name the front end may use; none for any other name.
std::optional<std::string_view> secret_label(std::string_view name);

// This run's copies: what was last set or read, so a secret the keyring could not take (or can no longer
// give, once it locks) still works until the program closes.
struct KeptSecrets {
  std::map<std::string, std::string, std::less<>> known;
};

// The keyring's operations, swapped in tests.
struct SecretKeyring {
  Result<std::optional<std::string>> (*lookup)(std::string_view name);
  Status (*store)(std::string_view name, std::string_view label, std::string_view secret);
  Status (*clear)(std::string_view name);
};
const SecretKeyring& desktop_keyring();

// Each fails with "Unknown secret name." for a name outside the list. `set` keeps the value for the run
// first, then fails with kNoKeyringForSecret when the keyring does not take it; `get` answers the run's
// copy, else the keyring's value (none when it has none) and fails only when neither can tell.
Status set_secret(KeptSecrets& kept, const SecretKeyring& keyring, std::string_view name, std::string_view value);
Result<std::optional<std::string>> get_secret(KeptSecrets& kept, const SecretKeyring& keyring, std::string_view name);
Status delete_secret(KeptSecrets& kept, const SecretKeyring& keyring, std::string_view name);

}  // namespace pln
