// Share while it runs: the shared context of its handlers, the plain server on 4570 and the TLS front on
// 4571 that relays to it (each else a free port), and the managed state that holds it between commands.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "net/http_server.hpp"
#include "net/tls_relay.hpp"
#include "platform/mdns.hpp"
#include "platform/temp_sweep.hpp"
#include "share/identity.hpp"
#include "share/peers.hpp"
#include "share/records.hpp"

namespace pln {

inline constexpr std::uint16_t kSharePort = 4570;
inline constexpr std::uint16_t kShareTlsPort = 4571;
inline constexpr std::size_t kShareNameLimit = 60;
inline constexpr const char* kShareStartFailed =
    "Couldn't start Pagelin Share. Restart Pagelin, then turn Share on again.";
inline constexpr const char* kShareOff = "Pagelin Share is off. Turn it on in Share, then try again.";

using ShareEmit = std::function<void(std::string_view name, const Json& payload)>;

struct ShareContext {
  ShareDevice device;
  std::shared_ptr<RelayPeers> relay_ports;  // filled by the TLS front
  ShareEmit emit;
  std::mutex roots_lock;
  std::vector<std::string> roots;
  PeerTable peers;
  std::mutex incoming_lock;
  std::map<std::string, IncomingOffer> incoming;
  std::set<std::filesystem::path> receiving_into;  // destinations of the uploads that run now, all offers
  TempLedger temps;                                // where the uploads' temporaries are recorded
  std::mutex outbox_lock;                          // taken before transfers_lock when both are held
  std::map<std::string, OutboxEntry> outbox;
  std::mutex transfers_lock;
  std::map<std::string, Transfer> transfers;
  std::mutex cancelled_lock;
  std::set<std::string> cancelled;
  // Devices the user trusts: id → the fingerprint of the certificate each proved (the front end keeps them).
  std::mutex trusted_lock;
  std::map<std::string, std::string> trusted;
  const Clock* clock = &system_clock();
  // This device's identity while its TLS front runs: the sender presents it to the peers it pins.
  std::optional<ShareIdentity> identity;

  std::uint64_t now() const { return unix_seconds(*clock); }
};

struct RunningShare {
  std::unique_ptr<HttpServer> server;
  std::unique_ptr<TlsRelay> tls;    // none: no TLS front
  std::unique_ptr<Mdns> discovery;  // none: discovery couldn't start
  std::shared_ptr<ShareContext> context;
  std::uint16_t port = 0;
  std::uint16_t tls_port = 0;  // 0: no TLS front
};

struct ShareState {
  std::optional<RunningShare> running;
};

// The name a start runs under: trimmed, cut to 60 characters; blank gives default_device_name.
std::string share_device_name(std::string_view requested);

struct ShareStartOptions {
  std::uint16_t port = kSharePort;  // tried first; a free port when it can't be bound
  std::uint16_t tls_port = kShareTlsPort;
  std::string address = "0.0.0.0";
  std::chrono::milliseconds handshake_limit{5'000};  // a LAN handshake takes milliseconds
  // Off only where announcing would reach the machine's own network (tests outside a namespace of their own).
  bool discovery = true;
  const Clock* clock = &system_clock();
  TempLedger temps;
};

Result<RunningShare> start_running_share(ShareEmit emit, std::string device_id, std::string_view name,
                                         std::vector<std::string> roots, const std::optional<ShareIdentity>& identity,
                                         const ShareStartOptions& options = {});
void stop_running_share(RunningShare& running);
// The status of a running Share, or of the off state.
ShareStatus build_share_status(const RunningShare* running);

}  // namespace pln
