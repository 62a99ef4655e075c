// Time as the program reads it, injectable so that timing rules are tested without waiting.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

namespace pln {

class Clock {
 public:
  virtual ~Clock() = default;
  // Wall clock in milliseconds since the Unix epoch; none when it cannot be read.
  virtual std::optional<std::uint64_t> unix_ms() const = 0;
  // Monotonic time.
  virtual std::chrono::steady_clock::time_point steady() const = 0;
  virtual void sleep_for(std::chrono::milliseconds d) const = 0;
};

const Clock& system_clock();

// A clock that only moves when told to or when someone sleeps on it.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::optional<std::uint64_t> unix_ms = 1'700'000'000'000) : unix_(unix_ms) {}
  std::optional<std::uint64_t> unix_ms() const override;
  std::chrono::steady_clock::time_point steady() const override;
  void sleep_for(std::chrono::milliseconds d) const override { advance(d); }
  void advance(std::chrono::milliseconds d) const;

 private:
  mutable std::atomic<std::int64_t> elapsed_ms_{0};
  std::optional<std::uint64_t> unix_;
};

}  // namespace pln
