#include <gtest/gtest.h>

#include "core/stamped_cache.hpp"

namespace pln {
namespace {

// A value that moves freely but whose copy can fail, so a reader dies while holding the cache's lock.
struct Fragile {
  bool fail_copy = false;
  explicit Fragile(bool fail = false) : fail_copy(fail) {}
  Fragile(Fragile&&) = default;
  Fragile& operator=(Fragile&&) = default;
  Fragile(const Fragile& o) : fail_copy(o.fail_copy) {
    if (o.fail_copy) throw std::runtime_error("copy failed");
  }
};

TEST(StampedCache, PoisonedLockActsEmpty) {
  ManualClock clock;
  StampedCache<int, Fragile> cache("Test cache", 4, clock);
  cache.store("/a", 1, Fragile(false));
  cache.store("/b", 1, Fragile(true));
  EXPECT_TRUE(cache.find("/a", 1));
  EXPECT_FALSE(cache.find("/a", 2));  // another stamp is a miss
  EXPECT_THROW(cache.find("/b", 1), std::runtime_error);
  EXPECT_FALSE(cache.find("/a", 1));
  cache.store("/c", 1, Fragile(false));
  EXPECT_FALSE(cache.holds("/c"));
  EXPECT_EQ(cache.size(), 0u);
}

TEST(StampedCache, AgeCountsInWholeSeconds) {
  ManualClock clock;
  StampedCache<int, int> cache("Test cache", 4, clock);
  cache.store("/a", 1, 7);
  clock.advance(std::chrono::milliseconds(2'999));
  EXPECT_EQ(cache.find("/a", 1, std::chrono::seconds(2)), 7);
  clock.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(cache.find("/a", 1, std::chrono::seconds(2)), std::nullopt);
  EXPECT_EQ(cache.find("/a", 1), 7);  // without a maximum age only the stamp counts
}

// Full, a new path pushes out the entry stored longest ago; storing a path it holds again pushes out none.
TEST(StampedCache, StaysWithinItsBound) {
  ManualClock clock;
  StampedCache<int, int, std::string> cache("Test cache", 3, clock);
  for (int i = 0; i < 3; ++i) {
    cache.store("/" + std::to_string(i), 1, i);
    clock.advance(std::chrono::seconds(1));
  }
  cache.store("/1", 2, 10);  // stored again under a new stamp: now the newest, and nothing else goes
  clock.advance(std::chrono::seconds(1));
  EXPECT_EQ(cache.size(), 3u);
  EXPECT_TRUE(cache.holds(std::string_view("/0")));
  for (int i = 3; i < 6; ++i) {
    cache.store("/" + std::to_string(i), 1, i);
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(cache.size(), 3u);
  }
  for (const char* gone : {"/0", "/1", "/2"}) EXPECT_FALSE(cache.holds(std::string_view(gone))) << gone;
  EXPECT_EQ(cache.find(std::string_view("/5"), 1), 5);
}

}  // namespace
}  // namespace pln
