// The program's WebSocket client, over plain TCP or TLS, for coroutines on one io_context. TLS checks the
// peer's certificate against the system's roots (SSL_CERT_FILE and SSL_CERT_DIR honoured) and its name
// against the host asked for, which it also sends as SNI; the TCP connection keeps itself alive, so a peer
// that vanished without a word is noticed.
#pragma once
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "net/websocket_address.hpp"

namespace pln {

struct WebSocketOptions {
  std::chrono::milliseconds connect_timeout{15'000};  // name look-up, TCP, TLS and the upgrade together
  std::size_t read_message_max = 16 << 20;            // a larger message ends the read with an error
  std::size_t write_buffer_bytes = 4096;              // one frame per write of up to this many bytes
  std::chrono::seconds keepalive_idle{60};
  std::chrono::seconds keepalive_interval{10};
  int keepalive_probes = 3;
};

// The trusted roots and protocol floor (TLS 1.2) that every connection of one client shares: loading the
// roots once, not per connection.
class TlsClientContext {
 public:
  TlsClientContext();
  ~TlsClientContext();
  TlsClientContext(const TlsClientContext&) = delete;
  TlsClientContext& operator=(const TlsClientContext&) = delete;

  struct Native;
  Native& native() { return *native_; }

 private:
  std::unique_ptr<Native> native_;
};

// One connection. Every call runs on the executor it was made with; none may overlap another of its kind.
class WebSocketClient {
 public:
  WebSocketClient(boost::asio::any_io_executor executor, TlsClientContext& tls);
  ~WebSocketClient();
  WebSocketClient(const WebSocketClient&) = delete;
  WebSocketClient& operator=(const WebSocketClient&) = delete;

  // Resolves, connects and upgrades; the error is "timed out" or the transport's words.
  boost::asio::awaitable<Result<void>> connect(const WebSocketAddress& address, const WebSocketOptions& options);
  // One whole message appended to `buffer`.
  boost::asio::awaitable<boost::beast::error_code> read(boost::beast::flat_buffer& buffer);
  bool got_text() const;  // of the last message read
  boost::asio::awaitable<boost::beast::error_code> write(bool binary, std::string_view data);
  boost::asio::awaitable<boost::beast::error_code> close(boost::beast::websocket::close_code code);
  // Closes the socket at once: a connect, read or write under way ends with an error, and so does any later.
  void cut();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace pln
