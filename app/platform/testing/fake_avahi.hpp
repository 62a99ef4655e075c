// avahi-daemon serving loopback, on a private system bus, for a namespace run with a private /run
// (rerun_in_network_namespace(…, true)); anywhere else it would announce on the machine's own network,
// so it refuses to start there.
#pragma once
#include <memory>
#include <string>

#include "platform/testing/fake_bus.hpp"
#include "platform/testing/scoped_env.hpp"

namespace pln::testing {

class AvahiDaemon {
 public:
  // Throws when not inside such a run or when the daemon doesn't come up.
  AvahiDaemon();
  ~AvahiDaemon();
  AvahiDaemon(const AvahiDaemon&) = delete;
  AvahiDaemon& operator=(const AvahiDaemon&) = delete;

  // Ends the daemon (its clients see it go away) and waits for it.
  void stop();
  // Starts it again on the same bus.
  void restart();
  bool running() const { return pid_ > 0; }

 private:
  void spawn();
  std::unique_ptr<FakeBus> bus_;
  TempDir dir_;
  int pid_ = -1;
};

}  // namespace pln::testing
