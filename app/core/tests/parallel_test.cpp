/*
 * Runs the parallel loops on real threads and checks what must hold under any scheduling: results
 * sit at their own index, an index is visited once and on a worker rather than the calling thread,
 * and what a worker throws comes out of the call itself.
 */
#include "core/parallel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

namespace pln {
namespace {

TEST(Parallel, ResultsComeBackByIndexWhateverTheThreadCount) {
  struct Case {
    std::size_t n;
    unsigned threads;
  };
  // Covers no items at all, more threads than items, and a thread count of 0, which must still do
  // the work.
  for (auto c : {Case{0, 4}, Case{1, 4}, Case{7, 1}, Case{7, 0}, Case{100, 3}, Case{5, 64}}) {
    auto out = map_parallel(c.n, c.threads, [](std::size_t i) {
      // Later indices finish first, so order cannot come from completion order.
      std::this_thread::sleep_for(std::chrono::microseconds((100 - i % 100) * 20));
      return std::to_string(i);
    });
    ASSERT_EQ(out.size(), c.n) << c.threads;
    for (std::size_t i = 0; i < c.n; ++i) EXPECT_EQ(out[i], std::to_string(i));
  }
}

TEST(Parallel, UsesAtMostTheThreadsAskedForAndVisitsEachIndexOnce) {
  std::mutex m;
  std::set<std::thread::id> ids;
  std::vector<std::atomic<int>> visits(200);
  for_each_parallel(visits.size(), 3, [&](std::size_t i) {
    // The counters are atomic and need no lock; the mutex guards only the set of thread ids.
    ++visits[i];
    std::lock_guard l(m);
    ids.insert(std::this_thread::get_id());
  });
  EXPECT_LE(ids.size(), 3u);
  EXPECT_FALSE(ids.contains(std::this_thread::get_id()));
  for (auto& v : visits) EXPECT_EQ(v.load(), 1);
}

TEST(Parallel, AThrownExceptionReachesTheCallerAndStopsTheRest) {
  std::atomic<int> ran{0};
  try {
    for_each_parallel(1000, 2, [&](std::size_t i) {
      ++ran;
      if (i == 3) throw std::runtime_error("page 3 is broken");
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    });
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "page 3 is broken");
  }
  // How many calls began before the throw took effect depends on timing, so only a bound is
  // checked. The sleep in the loop keeps the other thread from running through the range first.
  EXPECT_LT(ran.load(), 1000);
  // A value that is not a std::exception is carried too.
  EXPECT_THROW(map_parallel(4, 2, [](std::size_t i) -> int { throw i; }), std::size_t);
}

}  // namespace
}  // namespace pln
