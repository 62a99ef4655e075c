// The relay tunnel: an outgoing WebSocket connection to the relay that carries HTTP requests from devices
// outside the local network, each replayed on the OPDS server's loopback address. The managed state
// `TunnelAgent` holds the running tunnel; start, stop and status are its commands.
#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace pln {

struct TunnelStatus {
  bool running = false;
  bool connected = false;
};
void to_json(Json& j, const TunnelStatus& s);

struct TunnelStartArgs {
  std::string token;
  std::string relay_url;
  std::uint16_t local_port = 0;
  std::optional<std::string> username;
  std::optional<std::string> password;
};

// Timings of a tunnel; tests shrink them.
struct TunnelTiming {
  std::chrono::milliseconds first_backoff{500};
  std::chrono::milliseconds max_backoff{15'000};
  std::chrono::milliseconds connect_timeout{30'000};  // resolve, connect and both handshakes
};

// One started tunnel: its thread, connection and requests. Defined with the network code.
class TunnelRun;

// The managed state.
struct TunnelAgent {
  std::shared_ptr<TunnelRun> running;
  // Stopped tunnels whose last requests may still be answering; reaped once their thread has ended.
  std::vector<std::shared_ptr<TunnelRun>> retired;
  TunnelTiming timing;
  TunnelAgent();
  ~TunnelAgent();  // ends every tunnel at once and joins its thread
  TunnelAgent(const TunnelAgent&) = delete;
  TunnelAgent& operator=(const TunnelAgent&) = delete;
};

// `state` is the locked managed value. The token is checked by the caller before the lock is taken.
TunnelStatus opds_tunnel_start(TunnelAgent& state, TunnelStartArgs args);
TunnelStatus opds_tunnel_stop(TunnelAgent& state);
TunnelStatus opds_tunnel_status(TunnelAgent& state);

// "Basic " and base64 of "user:password", the user trimmed as the server trims it; none when both are empty.
std::optional<std::string> tunnel_authorization(std::string_view username, std::string_view password);

// The relay endpoint this build talks to.
std::string_view relay_endpoint();

}  // namespace pln
