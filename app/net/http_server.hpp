// The program's one HTTP/1.1 server (OPDS, the browser-test bridge, Share). Connections wait for their
// request heads, and small bodies of a known length, on a few event threads, so a slow or idle client holds
// no request thread nor request slot; a complete request is answered on its event thread when its route's quick handler
// can, else handed to a reused request thread; at most `max_in_flight` at once, at most a share of them from one peer
// address, and one more is answered 503 at once. Answers are written back on the event thread: a slow reader holds no
// thread, and its request slot only while the answer is not a file. Open connections are capped per server, per peer
// address and by the process's network descriptors; at a cap a new connection takes the place of the one that has
// waited longest for a head, or is closed when none waits.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "net/http_routes.hpp"

namespace pln {

struct HttpServerOptions {
  std::string address = "127.0.0.1";
  std::uint16_t port = 0;  // 0: any free port
  std::size_t max_in_flight = 64;
  std::size_t max_in_flight_per_peer = 0;  // 0: half of max_in_flight
  std::size_t max_connections = 1024;
  std::size_t max_connections_per_peer = 256;
  std::size_t max_head = 16 * 1024;  // larger heads: 431 and close
  std::size_t max_body = 1 << 20;    // larger bodies are refused, or close the connection when unread
  // Bodies of a known length up to this are read whole before their request takes a slot, while what has
  // arrived of them stays within the budget (a quarter of it for one peer): a body is counted as its bytes
  // come, not by the length its head states. The others are read by the handler.
  std::size_t early_body = 64 * 1024;
  std::size_t early_budget = 8 << 20;
  // The budget's share goes to a peer's network (its /24 or /64) rather than to each address: one host holding
  // many addresses gets one share.
  bool early_budget_by_network = false;
  // Optional: requests whose handler takes the body as it comes (an upload it checks as it goes), never read early.
  std::function<bool(std::string_view method, std::string_view target)> streamed;
  // Set: no body up to `early_body` takes a request slot while it arrives. Past the budget it is answered 503
  // at once, and one of no stated length 411, unless its request is streamed.
  bool early_only = false;
  std::chrono::milliseconds head_timeout{30'000};  // a new connection's first head
  // The same while more than half of `max_connections` are open: idle newcomers make room sooner.
  std::chrono::milliseconds crowded_head_timeout{5'000};
  std::chrono::milliseconds idle_timeout{30'000};  // the wait for the next head of a kept-alive one
  std::chrono::milliseconds io_timeout{30'000};    // each body read or answer write that makes no progress
  // Runs one request's work on another thread; throws std::system_error when no thread can start it.
  // Default: the server's own reused threads, joined by stop.
  std::function<void(std::function<void()>)> run;
  std::size_t event_threads = 0;  // 0: from the number of processors
  // Optional: the address a connection from `ip`:`port` counts under in the per-peer caps, when it relays
  // another client's (none: its own). Asked once per connection, on an event thread.
  std::function<std::optional<std::string>(const std::string& ip, std::uint16_t port)> peer_of;
  // Optional: whether a connection from `ip`:`port` is a trusted caller's, whose early bodies have a budget of
  // their own that strangers can't spend. Asked once per connection, on an event thread.
  std::function<bool(const std::string& ip, std::uint16_t port)> trusted_of;
};

class HttpServer {
 public:
  // Binds and starts serving; the error is the system's text ("Address already in use").
  static Result<std::unique_ptr<HttpServer>> start(HttpServerOptions options, HttpRoutes routes);
  ~HttpServer();  // stop()
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t port() const;
  // False once accepting has ended for good (stopped, or the listening socket failed).
  bool listening() const;
  // Closes the listening socket and every connection, and waits for the requests still running to end
  // (their answers are dropped): after it returns no handler of this server runs.
  void stop();

  struct Core;

 private:
  explicit HttpServer(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  std::shared_ptr<Core> core_;
};

}  // namespace pln
