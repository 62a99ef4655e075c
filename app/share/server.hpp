// Share while it runs: the plain server on 4570 and the TLS front on 4571 that relays to it (each else a
// free port) around the handlers' context (share/context.hpp), and the managed state that holds it.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "net/http_server.hpp"
#include "net/tls_relay.hpp"
#include "platform/mdns.hpp"
#include "platform/temp_sweep.hpp"
#include "share/context.hpp"

namespace pln {

inline constexpr std::uint16_t kSharePort = 4570;
inline constexpr std::uint16_t kShareTlsPort = 4571;
inline constexpr std::size_t kShareNameLimit = 60;
inline constexpr const char* kShareStartFailed =
    "Couldn't start Pagelin Share. Restart Pagelin, then turn Share on again.";
inline constexpr const char* kShareOff = "Pagelin Share is off. Turn it on in Share, then try again.";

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
