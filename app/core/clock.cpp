/*
 * Gives real time from the standard clocks and simulated time from one atomic millisecond counter.
 * The manual wall and monotonic readings both add that counter to a fixed start, so they move
 * together.
 */
#include "core/clock.hpp"

#include <thread>

namespace pln {
namespace {

class SystemClock final : public Clock {
 public:
  std::optional<std::uint64_t> unix_ms() const override {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    // A clock set before 1970 counts below zero, and the cast would turn that into a huge time.
    if (ms < 0) return std::nullopt;
    return static_cast<std::uint64_t>(ms);
  }
  std::chrono::steady_clock::time_point steady() const override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::milliseconds d) const override { std::this_thread::sleep_for(d); }
};

}  // namespace

const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

std::optional<std::uint64_t> ManualClock::unix_ms() const {
  if (!unix_) return std::nullopt;
  return *unix_ + static_cast<std::uint64_t>(elapsed_ms_.load());
}

std::chrono::steady_clock::time_point ManualClock::steady() const {
  return std::chrono::steady_clock::time_point{} + std::chrono::milliseconds(elapsed_ms_.load());
}

// Const because sleeping on a clock is, hence the mutable counter.
void ManualClock::advance(std::chrono::milliseconds d) const { elapsed_ms_ += d.count(); }

}  // namespace pln
