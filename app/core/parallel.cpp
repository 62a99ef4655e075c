/*
 * Workers draw indices from one shared counter until it reaches n or a call throws. The calling
 * thread only builds the pool, opens the latch and joins.
 */
#include "core/parallel.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <latch>
#include <mutex>
#include <system_error>
#include <thread>

namespace pln {

void for_each_parallel(std::size_t n, unsigned threads, const std::function<void(std::size_t)>& fn) {
  if (n == 0) return;
  // The lower bound turns a thread count of 0 into 1; n is at least 1 here, as clamp's bounds
  // require.
  const std::size_t size = std::clamp<std::size_t>(threads, 1, n);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> abandon{false};
  std::mutex failure_mutex;
  std::exception_ptr failure;
  std::latch start(1);
  auto work = [&] {
    start.wait();
    while (!abandon.load(std::memory_order_relaxed)) {
      const std::size_t i = next.fetch_add(1);
      if (i >= n) return;
      try {
        fn(i);
      } catch (...) {
        std::lock_guard l(failure_mutex);
        if (!failure) failure = std::current_exception();
        abandon.store(true);
      }
    }
  };
  {
    std::vector<std::jthread> pool;
    pool.reserve(size);
    try {
      for (std::size_t k = 0; k < size; ++k) pool.emplace_back(work);
    } catch (const std::system_error&) {
      abandon.store(true);
      // Threads already made are waiting on the latch; unless it opens, joining them would never
      // end.
      start.count_down();
      throw;  // the threads that exist are joined on the way out, having done nothing
    }
    start.count_down();
  }
  // Leaving the pool's scope joined the workers, so this read needs no mutex.
  if (failure) std::rethrow_exception(failure);
}

}  // namespace pln
