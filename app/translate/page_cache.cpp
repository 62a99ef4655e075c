/*
 * Stores and drops cached translations and hands out claims on the keys being worked on. The cache
 * functions go through `with_cache`, which holds the lock while their callback runs and skips it
 * when the cache can't be used. Claims have a mutex of their own: a waiter sleeps until its key
 * leaves the set, and the holder's destructor removes the key and wakes the waiters.
 */
#include "translate/page_cache.hpp"

#include <nlohmann/json.hpp>

namespace pln {

namespace {

// The map when it is managed and healthy; a poisoned cache answers misses and stores nothing.
template <class Fn>
void with_cache(App& app, Fn fn) {
  auto* state = app.find_state<PageCacheMap>();
  if (!state) return;
  auto guard = state->lock();
  if (!guard) return;
  fn(**guard);
}

}  // namespace

void manage_page_cache(App& app) {
  app.manage<PageCacheMap>("PageCache");
  app.manage<PagesInFlight>("PagesInFlight");
}

PageClaim::~PageClaim() {
  // A moved-from claim has no set, so only the last owner releases the key.
  if (!set_) return;
  {
    std::lock_guard lock(set_->mutex);
    set_->keys.erase(key_);
  }
  // Waiters for different keys share this condition, so waking just one could pick a thread whose
  // key is still held.
  set_->released.notify_all();
}

PageClaim claim_page_key(App& app, std::string key) {
  auto* state = app.find_state<PagesInFlight>();
  if (!state) return PageClaim(nullptr, std::move(key));
  auto& set = state->unlocked();
  std::unique_lock lock(set.mutex);
  set.released.wait(lock, [&] { return !set.keys.contains(key); });
  set.keys.insert(key);
  return PageClaim(&set, std::move(key));
}

std::optional<CachedPage> cached_page_translation(App& app, std::string_view key) {
  std::optional<CachedPage> out;
  with_cache(app, [&](PageCacheMap& c) {
    if (!c.entries) return;
    if (auto it = c.entries->find(std::string(key)); it != c.entries->end()) out = it->second;
  });
  return out;
}

void cache_page_translation(App& app, std::string key, const CachedPage& bubbles) {
  with_cache(app, [&](PageCacheMap& c) {
    if (!c.entries) c.entries.emplace();
    if (c.entries->size() >= kPageCacheEntries) c.entries->clear();
    c.entries->insert_or_assign(std::move(key), bubbles);
  });
}

void drop_cached_translations(App& app, std::string_view series) {
  const std::string prefix = std::string(series) + "|";
  with_cache(app, [&](PageCacheMap& c) {
    if (c.entries) drop_keys_with_prefix(*c.entries, prefix);
  });
}

void clear_cached_translations(App& app) {
  with_cache(app, [](PageCacheMap& c) { c.entries.reset(); });
}

}  // namespace pln
