// Holding the machine awake: while a SleepBlock lives, the system does not go to sleep. The display may
// still turn off.
#pragma once
#include <memory>
#include <string_view>

#include "core/result.hpp"

namespace pln {

class SleepBlock {
 public:
  virtual ~SleepBlock() = default;  // releases the block
};

class SleepInhibitor {
 public:
  virtual ~SleepInhibitor() = default;
  // The error is the system's reason (no login manager, refused, …).
  virtual Result<std::unique_ptr<SleepBlock>> block_sleep(std::string_view why) = 0;
};

// systemd-logind on the system bus ($DBUS_SYSTEM_BUS_ADDRESS when set): a "sleep" inhibitor in "block"
// mode, held by the descriptor logind hands out. Each call opens its own short-lived bus connection, so
// a bus that restarts never takes the program down with it.
std::shared_ptr<SleepInhibitor> logind_sleep_inhibitor();

}  // namespace pln
