/*
 * Exercises the in-memory cache of translated pages and the per-key claims that keep identical
 * requests from doing the work twice. The fixture's translate() follows the order that makes this
 * work: claim the key, look in the cache, produce, store, and release the claim on return. Other
 * tests call the cache functions directly to pin the size limit, dropping by series, copying on
 * lookup and the behaviour after a lock holder has thrown.
 */
#include <atomic>
#include <future>
#include <map>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/events.hpp"
#include "translate/page_cache.hpp"

namespace pln {
namespace {

// emitter comes first because app is built from it. The constructor registers the cache with the
// app, which has to happen before the first claim or lookup.
struct PageCache : ::testing::Test {
  RecordingEmitter emitter;
  App app{emitter, {}};
  PageCache() { manage_page_cache(app); }

  // The pipeline's use: claim, answer from the cache unless forced, else produce and store.
  std::optional<CachedPage> translate(const std::string& key, bool force,
                                      const std::function<std::optional<CachedPage>()>& produce) {
    // Held in a local until the function returns or throws, so it covers the store as well. The
    // lookup has to come after it: a request that waited here then finds the result of the one
    // before.
    auto claim = claim_page_key(app, key);
    if (!force)
      if (auto hit = cached_page_translation(app, key)) return hit;
    auto made = produce();
    // An empty result is not stored, so the next request for the key tries again.
    if (made) cache_page_translation(app, key, *made);
    return made;
  }
};

TEST_F(PageCache, IdenticalRequestsProduceOnce) {
  std::atomic<int> runs = 0;
  std::promise<void> go;
  auto gate = go.get_future().share();
  auto produce = [&] {
    ++runs;
    gate.wait();
    return std::optional<CachedPage>(Json::array({"bubble"}));
  };
  auto a = std::async(std::launch::async, [&] { return translate("/s|1", false, produce); });
  auto b = std::async(std::launch::async, [&] { return translate("/s|1", false, produce); });
  // Whichever request claims first produces. The other either waits for the claim or arrives after
  // the store, and both ways lead to a cache hit, so the count holds for any timing.
  go.set_value();
  EXPECT_EQ(a.get(), Json::array({"bubble"}));
  EXPECT_EQ(b.get(), Json::array({"bubble"}));
  EXPECT_EQ(runs, 1);
}

TEST_F(PageCache, AFailureLetsTheNextRequestProduceAndForceReplaces) {
  int runs = 0;
  // The counter goes up inside the producer, so it counts real runs: the empty result, "one" and
  // the forced "two" make 3. The throwing producer does not count itself, and the unforced "two"
  // never runs because "one" is cached.
  EXPECT_FALSE(translate("/s|1", false, [&] { return ++runs, std::optional<CachedPage>(); }));
  EXPECT_THROW(translate("/s|1", false, [&]() -> std::optional<CachedPage> { throw std::runtime_error("x"); }),
               std::runtime_error);
  EXPECT_EQ(translate("/s|1", false, [&] { return ++runs, std::optional<CachedPage>(Json("one")); }), Json("one"));
  EXPECT_EQ(translate("/s|1", false, [&] { return ++runs, std::optional<CachedPage>(Json("two")); }), Json("one"));
  EXPECT_EQ(translate("/s|1", true, [&] { return ++runs, std::optional<CachedPage>(Json("two")); }), Json("two"));
  EXPECT_EQ(cached_page_translation(app, "/s|1"), Json("two"));
  EXPECT_EQ(runs, 3);
}

TEST_F(PageCache, TheBoundEmptiesTheWholeMap) {
  for (int i = 0; i < 300; ++i) cache_page_translation(app, "/s|" + std::to_string(i), Json(i));
  EXPECT_EQ(cached_page_translation(app, "/s|299"), Json(299));
  // The map already holds 300, so this store first empties it and then adds its own entry, which
  // is left alone.
  cache_page_translation(app, "/s|300", Json(300));
  EXPECT_FALSE(cached_page_translation(app, "/s|0"));
  EXPECT_EQ(cached_page_translation(app, "/s|300"), Json(300));

  // These 299 keys join "/s|300" and bring the map back to exactly 300 without emptying it.
  for (int i = 1; i < 300; ++i) cache_page_translation(app, "/t|" + std::to_string(i), Json(i));
  cache_page_translation(app, "/t|5", Json("again"));  // present, but the map holds 300
  EXPECT_FALSE(cached_page_translation(app, "/s|300"));
  EXPECT_FALSE(cached_page_translation(app, "/t|4"));
  EXPECT_EQ(cached_page_translation(app, "/t|5"), Json("again"));
}

TEST_F(PageCache, DroppingBySeriesComparesBytesUpToTheBar) {
  // Only keys that start with "/lib/A|" may go. The others differ by a longer folder name, a
  // missing bar or bytes in front.
  for (auto key : {"/lib/A|1", "/lib/A|2", "/lib/AB|1", "/lib/A", "x/lib/A|1"})
    cache_page_translation(app, key, Json(key));
  drop_cached_translations(app, "/lib/A");
  EXPECT_FALSE(cached_page_translation(app, "/lib/A|1"));
  EXPECT_FALSE(cached_page_translation(app, "/lib/A|2"));
  for (auto kept : {"/lib/AB|1", "/lib/A", "x/lib/A|1"}) EXPECT_TRUE(cached_page_translation(app, kept)) << kept;
  clear_cached_translations(app);
  EXPECT_FALSE(cached_page_translation(app, "/lib/AB|1"));
  cache_page_translation(app, "/n|1", Json(1));
  EXPECT_TRUE(cached_page_translation(app, "/n|1"));

  std::map<std::string, int> m{{"ab", 1}, {"a", 2}, {"b", 3}};
  // A prefix longer than a key does not match it, so "ab" survives "abc". The empty prefix below
  // matches each key.
  drop_keys_with_prefix(m, "abc");
  EXPECT_EQ(m.size(), 3u);
  drop_keys_with_prefix(m, "");
  EXPECT_TRUE(m.empty());
}

TEST_F(PageCache, ALookupIsACopy) {
  cache_page_translation(app, "/s|1", Json::array({"a"}));
  auto got = cached_page_translation(app, "/s|1");
  got->push_back("b");
  EXPECT_EQ(cached_page_translation(app, "/s|1"), Json::array({"a"}));
}

TEST_F(PageCache, APoisonedCacheIsANoOpAndClaimsStillWork) {
  cache_page_translation(app, "/s|1", Json(1));
  try {
    // Leaving the block by an exception while guard is alive is what poisons the map. From then on
    // lookups find nothing, even for the stored "/s|1", and stores, drops and clears do nothing
    // but must not throw.
    auto guard = app.state<PageCacheMap>().lock();
    throw std::runtime_error("holder died");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(cached_page_translation(app, "/s|1"));
  cache_page_translation(app, "/s|2", Json(2));
  drop_cached_translations(app, "/s");
  clear_cached_translations(app);
  EXPECT_FALSE(cached_page_translation(app, "/s|2"));
  EXPECT_EQ(translate("/s|3", false, [] { return std::optional<CachedPage>(Json(3)); }), Json(3));
}

TEST_F(PageCache, DifferentKeysNeverWaitForEachOther) {
  // Stays claimed to the end of the test. If keys shared one lock, other.get() would never return.
  auto held = claim_page_key(app, "/s|1");
  auto other = std::async(std::launch::async,
                          [&] { return translate("/s|2", false, [] { return std::optional<CachedPage>(Json(2)); }); });
  EXPECT_EQ(other.get(), Json(2));
}

}  // namespace
}  // namespace pln
