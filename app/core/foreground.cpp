/*
 * Parks background loops on two conditions, a count of running requests and a wall-clock deadline,
 * which yield polls without a lock.
 */
#include "core/foreground.hpp"

#include "core/app.hpp"

namespace pln {

ForegroundGate& foreground_gate(App& app) { return app.state<ForegroundGate>().unlocked(); }

void ForegroundGate::raise_deadline(std::uint64_t candidate) {
  std::uint64_t current = deadline_.load();
  // A failed exchange reloads `current`, so a later deadline set by another thread is kept.
  while (candidate > current && !deadline_.compare_exchange_weak(current, candidate)) {
  }
}

void ForegroundGate::begin_request() { in_flight_.fetch_add(1); }

void ForegroundGate::end_request(const Clock& clock) {
  // The hold comes before the count drops; otherwise yield could see neither and let work through.
  hold_for(3000, clock);
  in_flight_.fetch_sub(1);
}

void ForegroundGate::hold_for(std::uint64_t delay_ms, const Clock& clock) {
  // An unreadable wall clock makes the candidate the bare delay, which holds nothing.
  raise_deadline(clock.unix_ms().value_or(0) + delay_ms);
}

bool ForegroundGate::yield(const Clock& clock) const {
  using namespace std::chrono;
  const auto start = clock.steady();
  for (;;) {
    if (ending_.load()) return false;
    if (in_flight_.load() == 0 && clock.unix_ms().value_or(0) >= deadline_.load()) return true;
    // Whole seconds are truncated, so this first holds at 15 s, even with a request still running.
    if (duration_cast<seconds>(clock.steady() - start).count() > 14) return true;
    clock.sleep_for(milliseconds(30));
  }
}

}  // namespace pln
