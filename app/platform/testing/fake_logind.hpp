// A private D-Bus daemon standing in for the system bus, and a fake systemd-logind on it that hands out
// inhibitor descriptors and notices when their holders close them.
#pragma once
#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing/scoped_env.hpp"

namespace pln::testing {

// DBUS_SYSTEM_BUS_ADDRESS points at the private bus while this lives. Throws when dbus-daemon cannot start.
class FakeSystemBus {
 public:
  FakeSystemBus();
  ~FakeSystemBus();
  FakeSystemBus(const FakeSystemBus&) = delete;
  FakeSystemBus& operator=(const FakeSystemBus&) = delete;
  const std::string& address() const { return address_; }

 private:
  TempDir dir_;
  std::string address_;
  int pid_ = -1;
  std::unique_ptr<ScopedEnv> env_;
};

class FakeLogind {
 public:
  // Serves org.freedesktop.login1 on the bus. Throws when it cannot.
  explicit FakeLogind(const FakeSystemBus& bus);
  ~FakeLogind();
  FakeLogind(const FakeLogind&) = delete;
  FakeLogind& operator=(const FakeLogind&) = delete;

  // The arguments (what, who, why, mode) of every Inhibit call so far.
  std::vector<std::array<std::string, 4>> calls() const;
  // Waits until at least `n` Inhibit calls arrived or the time is up; the number that arrived.
  std::size_t wait_calls(std::size_t n, std::chrono::milliseconds timeout) const;
  // Waits until at least `n` handed-out descriptors were closed by their holders or the time is up;
  // the number closed.
  std::size_t wait_released(std::size_t n, std::chrono::milliseconds timeout) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pln::testing
