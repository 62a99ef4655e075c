// Share while it runs: the shared context of its handlers, the plain server on 4570 (else a free port),
// and the managed state that holds it between commands.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "net/http_server.hpp"
#include "share/identity.hpp"
#include "share/records.hpp"

namespace pln {

inline constexpr std::uint16_t kSharePort = 4570;
inline constexpr std::uint16_t kShareTlsPort = 4571;
inline constexpr std::size_t kShareNameLimit = 60;
inline constexpr const char* kShareStartFailed =
    "Couldn't start Pagelin Share. Restart Pagelin, then turn Share on again.";
inline constexpr const char* kShareOff = "Pagelin Share is off. Turn it on in Share, then try again.";

using ShareEmit = std::function<void(std::string_view name, const Json& payload)>;

// The local port of a relay's own connection to the plain server → the TLS client's address.
struct RelayPorts {
  std::mutex lock;
  std::map<std::uint16_t, std::string> ips;
};

struct ShareContext {
  ShareDevice device;
  std::shared_ptr<RelayPorts> relay_ports;
  ShareEmit emit;
  std::mutex roots_lock;
  std::vector<std::string> roots;
};

struct RunningShare {
  std::unique_ptr<HttpServer> server;
  std::shared_ptr<ShareContext> context;
  std::uint16_t port = 0;
  std::uint16_t tls_port = 0;  // 0: no TLS front
  bool discovery = false;
};

struct ShareState {
  std::optional<RunningShare> running;
};

// The name a start runs under: trimmed, cut to 60 characters; blank gives default_device_name.
std::string share_device_name(std::string_view requested);

struct ShareStartOptions {
  std::uint16_t port = kSharePort;  // tried first; a free port when it can't be bound
  std::string address = "0.0.0.0";
};

Result<RunningShare> start_running_share(ShareEmit emit, std::string device_id, std::string_view name,
                                         std::vector<std::string> roots, const std::optional<ShareIdentity>& identity,
                                         const ShareStartOptions& options = {});
void stop_running_share(RunningShare& running);
// The status of a running Share, or of the off state.
ShareStatus build_share_status(const RunningShare* running);

}  // namespace pln
