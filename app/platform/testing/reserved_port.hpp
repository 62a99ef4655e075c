// A loopback port for a server that a test starts later by its number. A port from a bind to port 0 is free
// only at that moment: until the server binds it, any socket bound to port 0 or connecting out may be handed
// the same number. This one lies below the kernel's ephemeral range, so neither ever is, and a lock file held
// for the object's life keeps two test processes from picking the same one.
#pragma once
#include <cstdint>
#include <optional>

#include "platform/file_lock.hpp"

namespace pln::testing {

class ReservedPort {
 public:
  ReservedPort();
  std::uint16_t number() const { return number_; }

 private:
  std::uint16_t number_ = 0;
  std::optional<NamedLock> lock_;
};

}  // namespace pln::testing
