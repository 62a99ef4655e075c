// Finished page translations kept in memory for this run, keyed by the request key (which begins with the
// series path and "|"), and the keys being translated right now, so that an identical request waits for
// the running one instead of translating the page twice. A cache whose lock a holder died with is a
// no-op from then on; the set of running keys keeps working regardless.
#pragma once
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/app.hpp"
#include "core/json.hpp"

namespace pln {

// At 300 entries the next store empties the map first.
inline constexpr std::size_t kPageCacheEntries = 300;

// The answered list of typeset bubbles, as the front end receives it.
using CachedPage = Json;

struct PageCacheMap {
  std::optional<std::unordered_map<std::string, CachedPage>> entries;
};

struct PagesInFlight {
  std::mutex mutex;
  std::condition_variable released;
  std::unordered_set<std::string> keys;
};

// Both live in the App as managed states.
void manage_page_cache(App& app);

// Holds a key as being translated; released on every way out.
class PageClaim {
 public:
  PageClaim(PagesInFlight* set, std::string key) : set_(set), key_(std::move(key)) {}
  PageClaim(PageClaim&& o) noexcept : set_(std::exchange(o.set_, nullptr)), key_(std::move(o.key_)) {}
  PageClaim& operator=(PageClaim&&) = delete;
  ~PageClaim();

 private:
  PagesInFlight* set_;
  std::string key_;
};

// Waits while an identical key is being translated, then claims it.
PageClaim claim_page_key(App& app, std::string key);

std::optional<CachedPage> cached_page_translation(App& app, std::string_view key);
void cache_page_translation(App& app, std::string key, const CachedPage& bubbles);
// Removes the entries of one series: keys beginning with the series text and "|", compared as bytes.
void drop_cached_translations(App& app, std::string_view series);
void clear_cached_translations(App& app);

// Removes every entry whose key begins with the prefix's bytes; the empty prefix removes all.
template <class Map>
void drop_keys_with_prefix(Map& map, std::string_view prefix) {
  std::erase_if(map, [&](const auto& entry) { return std::string_view(entry.first).starts_with(prefix); });
}

}  // namespace pln
