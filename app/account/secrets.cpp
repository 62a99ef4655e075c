/*
 * Keeps a fixed set of named secrets in two places: this run's memory and a keyring. Each
 * operation checks the name against kNames first, then turns to the memory copy, and only then to
 * the keyring, so a read that memory can answer never reaches the keyring. Nothing here takes a
 * lock: callers sharing one KeptSecrets must serialise their calls.
 */
#include "account/secrets.hpp"

#include <spdlog/spdlog.h>

#include <array>
#include <utility>

#include "core/log.hpp"
#include "platform/secret_store.hpp"

namespace pln {

namespace {

// Keep the array size equal to the number of rows. With a size too large, the spare element would
// be a pair of empty strings, and the empty name would count as known.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kNames{{
    {"account.token", "Pagelin account token"},
    {"suwayomi.password", "Pagelin Suwayomi password"},
    {"together.password", "Pagelin Read Together room password"},
    {"tracker.anilist", "Pagelin AniList sign-in"},
    {"tracker.mal", "Pagelin MyAnimeList sign-in"},
    {"tracker.mangabaka", "Pagelin MangaBaka sign-in"},
    {"tracker.kitsu", "Pagelin Kitsu sign-in"},
    {"tracker.mangaupdates", "Pagelin MangaUpdates sign-in"},
    {"tracker.shikimori", "Pagelin Shikimori sign-in"},
}};

constexpr std::string_view kUnknownName = "Unknown secret name.";

Result<std::string_view> label_of(std::string_view name) {
  if (auto label = secret_label(name)) return *label;
  return fail(std::string(kUnknownName));
}

// The keyring's own text goes to the log; it never holds the secret.
void warn(std::string_view what, std::string_view name, const std::string& why) {
  logger("app_lib::secrets")->warn("the keyring could not {} {}: {}", what, name, why);
}

}  // namespace

std::optional<std::string_view> secret_label(std::string_view name) {
  for (const auto& [n, label] : kNames)
    if (n == name) return label;
  return std::nullopt;
}

const SecretKeyring& desktop_keyring() {
  static const SecretKeyring keyring{secret_lookup, secret_store, secret_clear};
  return keyring;
}

Status set_secret(KeptSecrets& kept, const SecretKeyring& keyring, std::string_view name, std::string_view value) {
  auto label = TRY(label_of(name));
  kept.known.insert_or_assign(std::string(name), std::string(value));
  if (auto stored = keyring.store(name, label, value); !stored) {
    warn("keep", name, stored.error());
    return fail(std::string(kNoKeyringForSecret));
  }
  return {};
}

Result<std::optional<std::string>> get_secret(KeptSecrets& kept, const SecretKeyring& keyring, std::string_view name) {
  TRY(label_of(name));
  // The run's copy wins even when another process has changed the keyring's value since.
  if (auto it = kept.known.find(name); it != kept.known.end()) return std::optional<std::string>{it->second};
  auto found = keyring.lookup(name);
  if (!found) {
    warn("read", name, found.error());
    return fail("The keyring could not be read.");
  }
  // Not remembered when absent: a secret saved later (by a second process) is still found.
  if (*found) kept.known.insert_or_assign(std::string(name), **found);
  // Moved from only after the line above has copied the value into the run's memory.
  return std::move(*found);
}

Status delete_secret(KeptSecrets& kept, const SecretKeyring& keyring, std::string_view name) {
  TRY(label_of(name));
  // Found first and erased by iterator, because std::map::erase accepts a string_view key only
  // from C++23 on.
  if (auto it = kept.known.find(name); it != kept.known.end()) kept.known.erase(it);
  // Without a keyring nothing was ever written, so there is nothing left to remove.
  if (auto cleared = keyring.clear(name); !cleared) warn("remove", name, cleared.error());
  return {};
}

}  // namespace pln
