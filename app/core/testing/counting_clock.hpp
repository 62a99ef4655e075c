// A manual clock that also counts how often it is read, so a test can wait until a worker thread has come
// round to look at the time (and so at what happened before).
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "core/clock.hpp"

namespace pln::testing {

class CountingClock final : public Clock {
 public:
  std::optional<std::uint64_t> unix_ms() const override { return inner_.unix_ms(); }
  std::chrono::steady_clock::time_point steady() const override {
    std::lock_guard l(mutex_);
    ++reads_;
    read_.notify_all();
    return inner_.steady();
  }
  void sleep_for(std::chrono::milliseconds d) const override { advance(d); }
  // Moves the time on; every read counted after the number returned sees the new time.
  std::uint64_t advance(std::chrono::milliseconds d) const {
    std::lock_guard l(mutex_);
    inner_.advance(d);
    return reads_;
  }
  std::uint64_t reads() const {
    std::lock_guard l(mutex_);
    return reads_;
  }
  // Waits until the clock was read `n` more times than at `since`; the time-out only catches a hang.
  bool wait_reads(std::uint64_t since, std::uint64_t n) const {
    std::unique_lock l(mutex_);
    return read_.wait_for(l, std::chrono::seconds(60), [&] { return reads_ >= since + n; });
  }

 private:
  ManualClock inner_;
  mutable std::mutex mutex_;
  mutable std::condition_variable read_;
  mutable std::uint64_t reads_ = 0;
};

}  // namespace pln::testing
