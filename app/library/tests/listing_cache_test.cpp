// The listing cache: stamps, the 30-second age, the 32-series bound and one computation per folder.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "fixture.hpp"
#include "library/listing_cache.hpp"

namespace pln {
namespace {

using namespace test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Counting {
  std::atomic<int> calls{0};
  ListingCache::Analyzer analyzer() {
    return [this](const fs::path& p) {
      ++calls;
      return std::vector<ChapterSource>{ChapterSource{1.0, p.filename().string(), p}};
    };
  }
};

TEST(ListingCache, StampAndAge) {
  TempDir d;
  make_tree(d / "S", {"Ch 1/1.jpg"});
  ManualClock clock;
  Counting count;
  ListingCache cache(clock, count.analyzer());
  auto first = cache.list(d / "S");
  clock.advance(29'999ms);
  EXPECT_EQ(cache.list(d / "S"), first);  // the same shared list
  EXPECT_EQ(count.calls, 1);
  clock.advance(1ms);  // stored 30 s ago
  auto second = cache.list(d / "S");
  EXPECT_NE(second, first);
  EXPECT_EQ(count.calls, 2);
  EXPECT_EQ(first->size(), 1u);  // a holder's list outlives its cache entry

  auto fixed_time = [&](const char* entry) {
    fs::last_write_time(d / "S" / entry, fs::file_time_type::clock::from_sys(std::chrono::sys_seconds{1'600'000'000s}));
  };
  make_tree(d / "S", {"Ch 2/1.jpg"});  // a new entry in the series folder
  fixed_time("Ch 1");
  fixed_time("Ch 2");
  cache.list(d / "S");
  EXPECT_EQ(count.calls, 3);
  make_tree(d / "S", {"Ch 2/2.jpg"});  // deeper changes that leave the entry's time wait for the age limit
  fixed_time("Ch 2");
  cache.list(d / "S");
  EXPECT_EQ(count.calls, 3);
  fs::remove_all(d / "S" / "Ch 1");
  cache.list(d / "S");
  EXPECT_EQ(count.calls, 4);
}

TEST(ListingCache, FullCacheDropsTheOldestStored) {
  ManualClock clock;
  Counting count;
  ListingCache cache(clock, count.analyzer());
  const fs::path base = "/nonexistent/pagelin";
  for (int i = 0; i < 32; ++i) {
    cache.list(base / fmt::format("series {:02}", i));
    clock.advance(100ms);
  }
  EXPECT_EQ(cache.list(base / "series 00")->size(), 1u);  // read again: still the oldest stored
  EXPECT_EQ(count.calls, 32);
  cache.list(base / "series 32");
  EXPECT_EQ(cache.size(), 32u);
  EXPECT_FALSE(cache.holds(base / "series 00"));
  for (int i = 1; i <= 32; ++i) EXPECT_TRUE(cache.holds(base / fmt::format("series {:02}", i)));
  EXPECT_EQ(count.calls, 33);
}

TEST(ListingCache, ConcurrentListingsOfOneFolderComputeOnce) {
  TempDir d;
  make_tree(d / "S", {"Ch 1/1.jpg"});
  ManualClock clock;
  std::atomic<int> calls{0};
  std::promise<void> entered, release;
  auto released = release.get_future().share();
  ListingCache cache(clock, [&](const fs::path& p) {
    if (++calls == 1) {
      entered.set_value();
      released.wait();
    }
    return std::vector<ChapterSource>{ChapterSource{1.0, "x", p}};
  });
  ChapterList a, b;
  std::thread first([&] { a = cache.list(d / "S"); });
  entered.get_future().wait();
  std::thread second([&] { b = cache.list(d / "S"); });
  // Wait until the second listing holds the folder's lock too, then let the first one finish.
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (cache.in_flight(d / "S") < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_EQ(cache.in_flight(d / "S"), 2);
  release.set_value();
  first.join();
  second.join();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(a, b);
  EXPECT_EQ(cache.in_flight(d / "S"), 0);
}

TEST(ListingCache, OtherFoldersAreNotHeldUp) {
  TempDir d;
  make_tree(d / "A", {"1.jpg"});
  make_tree(d / "B", {"1.jpg"});
  std::promise<void> entered, release;
  auto released = release.get_future().share();
  ListingCache cache(system_clock(), [&](const fs::path& p) {
    if (p.filename() == "A") {
      entered.set_value();
      released.wait();
    }
    return std::vector<ChapterSource>{};
  });
  std::thread slow([&] { cache.list(d / "A"); });
  entered.get_future().wait();
  EXPECT_TRUE(cache.list(d / "B")->empty());  // finishes while A is still being computed
  release.set_value();
  slow.join();
}

}  // namespace
}  // namespace pln
