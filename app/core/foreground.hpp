// The foreground gate: while the user waits on a foreground request (opening a file), background
// loops (scans, cover priming) step aside between units of work. Each App holds one among its managed
// states.
#pragma once
#include <atomic>
#include <cstdint>

#include "core/clock.hpp"

namespace pln {

class ForegroundGate {
 public:
  void begin_request();
  // Keeps background work parked for 3 s after the request ends.
  void end_request(const Clock& clock = system_clock());
  // Raises the quiet deadline to now + delay (never lowers it).
  void hold_for(std::uint64_t delay_ms, const Clock& clock = system_clock());
  // Waits in 30 ms steps while a request runs or the deadline lies ahead, for at most 15 s. False once the
  // program is ending: the caller drops the rest of its background work.
  bool yield(const Clock& clock = system_clock()) const;
  // The program is ending: parked work wakes now instead of holding the exit up.
  void release_for_exit() { ending_.store(true); }

  std::int64_t in_flight() const { return in_flight_.load(); }
  std::uint64_t quiet_deadline() const { return deadline_.load(); }

 private:
  void raise_deadline(std::uint64_t candidate);
  std::atomic<std::int64_t> in_flight_{0};
  std::atomic<std::uint64_t> deadline_{0};
  std::atomic<bool> ending_{false};
};

class App;
// The App's gate.
ForegroundGate& foreground_gate(App& app);

// Waits at the gate when there is one; work handed no gate never waits.
inline bool yield_to_foreground(const ForegroundGate* gate) { return gate ? gate->yield() : true; }

// Holds one foreground request for the life of the guard.
class ForegroundRequest {
 public:
  explicit ForegroundRequest(ForegroundGate& gate) : gate_(gate) { gate_.begin_request(); }
  ~ForegroundRequest() { gate_.end_request(); }
  ForegroundRequest(const ForegroundRequest&) = delete;
  ForegroundRequest& operator=(const ForegroundRequest&) = delete;

 private:
  ForegroundGate& gate_;
};

}  // namespace pln
