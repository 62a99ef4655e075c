// Secrets the user saves (the sharing password), kept in the desktop's Secret Service (GNOME Keyring,
// KWallet, KeePassXC) under the attributes app=pagelin and key=<name>, never in a file of ours. Each call
// blocks on D-Bus and may wait for the user to unlock the keyring: keep them off the window's thread.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace pln {

// The secret saved under the name; none when there is none. Fails when no Secret Service answers.
Result<std::optional<std::string>> secret_lookup(std::string_view name);
// Saves (or replaces) the secret in the default keyring, shown to the user under `label`.
Status secret_store(std::string_view name, std::string_view label, std::string_view secret);
// Removes the secret; removing one that is not there succeeds.
Status secret_clear(std::string_view name);

}  // namespace pln
