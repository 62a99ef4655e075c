// What Share's handlers share while it runs: this device, the peers seen, the devices trusted, and the
// ledger of offers and transfers. The server makes it; the handlers below it only use it.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/json.hpp"
#include "net/tls_relay.hpp"
#include "platform/temp_sweep.hpp"
#include "share/identity.hpp"
#include "share/ledger.hpp"
#include "share/peers.hpp"
#include "share/records.hpp"

namespace pln {

using ShareEmit = std::function<void(std::string_view name, const Json& payload)>;

struct ShareContext {
  ShareDevice device;
  std::shared_ptr<RelayPeers> relay_ports;  // filled by the TLS front
  ShareEmit emit;
  std::mutex roots_lock;
  std::vector<std::string> roots;
  PeerTable peers;
  ShareLedger ledger;
  TempLedger temps;  // where the uploads' temporaries are recorded
  // Devices the user trusts: id → the fingerprint of the certificate each proved (the front end keeps them).
  std::mutex trusted_lock;
  std::map<std::string, std::string> trusted;
  const Clock* clock = &system_clock();
  // This device's identity while its TLS front runs: the sender presents it to the peers it pins.
  std::optional<ShareIdentity> identity;

  std::uint64_t now() const { return unix_seconds(*clock); }
  // The library's roots as they are now.
  std::vector<std::string> library_roots() {
    std::lock_guard hold(roots_lock);
    return roots;
  }
  // Emits what a change of the ledger caused; never called with the ledger locked.
  void tell(const ShareEvents& events) const {
    for (const auto& e : events) emit(e.name, e.payload);
  }
};

}  // namespace pln
