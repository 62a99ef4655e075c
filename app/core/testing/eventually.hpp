// Waits for a condition another thread or process makes true. The limit only catches a hang: a passing test
// never waits it out, however busy the machine.
#pragma once
#include <chrono>
#include <thread>

namespace pln::testing {

template <class F>
bool eventually(F condition, std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace pln::testing
