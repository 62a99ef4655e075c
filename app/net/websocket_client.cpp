/*
 * Opens a WebSocket connection over plain TCP or TLS and then reads, writes and closes it as
 * coroutines that return an error code. A connect picks the stream kind, then runs lookup, TCP
 * connect, the TLS handshake for a secure address and the WebSocket upgrade, while a timer may end
 * the attempt. The stream sits in a variant, and the later calls reach whichever kind is there
 * through one helper. Cutting sets a shared flag and closes the socket, which makes the step under
 * way fail.
 */
#include "net/websocket_client.hpp"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <spdlog/spdlog.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <variant>

#include "core/log.hpp"
#include "platform/tcp_keepalive.hpp"

namespace pln {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using net::awaitable;
using tcp = net::ip::tcp;

namespace {

// Makes an awaited operation store its failure in `ec` instead of throwing, so `ec` must outlive
// the operation.
auto ec_into(beast::error_code& ec) { return net::redirect_error(net::use_awaitable, ec); }

using PlainWs = websocket::stream<beast::tcp_stream>;
using SecureWs = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// The peer's name to check and, for a host name, to send as SNI.
bool name_peer(SSL* ssl, const WebSocketAddress& a) {
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  // An IP address is matched against the certificate's address entries and returns before the SNI
  // call, since SNI carries host names only.
  if (a.host_is_ip) return X509_VERIFY_PARAM_set1_ip_asc(param, a.host.c_str()) == 1;
  return X509_VERIFY_PARAM_set1_host(param, a.host.c_str(), 0) == 1 &&
         SSL_set_tlsext_host_name(ssl, a.host.c_str()) == 1;
}

}  // namespace

struct TlsClientContext::Native {
  ssl::context context{ssl::context::tls_client};
};

TlsClientContext::TlsClientContext() : native_(std::make_unique<Native>()) {
  beast::error_code ec;
  native_->context.set_default_verify_paths(ec);  // the system's roots, or SSL_CERT_FILE / SSL_CERT_DIR
  // A failure here is only logged: peer verification stays on, so without roots the handshakes
  // fail rather than go unchecked.
  if (ec) logger("app_lib::net")->warn("tls: no system root certificates: {}", ec.message());
  native_->context.set_verify_mode(ssl::verify_peer, ec);
  SSL_CTX_set_min_proto_version(native_->context.native_handle(), TLS1_2_VERSION);
}

TlsClientContext::~TlsClientContext() = default;

struct WebSocketClient::Impl {
  Impl(net::any_io_executor ex, TlsClientContext& t) : executor(std::move(ex)), resolver(executor), tls(t) {}

  // Declared before `resolver`, which is built from this member; members initialise in declaration
  // order.
  net::any_io_executor executor;
  tcp::resolver resolver;
  TlsClientContext& tls;
  std::variant<std::monostate, PlainWs, SecureWs> ws;
  // Never reset, so once cut this object can't complete another connect.
  bool cut = false;

  // Runs `step` on the open stream, whichever kind it is.
  template <class Step>
  awaitable<beast::error_code> on_stream(Step step) {
    // Stays the result when no stream has been emplaced, so a read or write before connect fails
    // cleanly.
    beast::error_code ec = net::error::not_connected;
    if (auto* plain = std::get_if<PlainWs>(&ws)) ec = co_await step(*plain);
    if (auto* secure = std::get_if<SecureWs>(&ws)) ec = co_await step(*secure);
    co_return ec;
  }

  beast::tcp_stream* lowest() {
    if (auto* plain = std::get_if<PlainWs>(&ws)) return &beast::get_lowest_layer(*plain);
    if (auto* secure = std::get_if<SecureWs>(&ws)) return &beast::get_lowest_layer(*secure);
    return nullptr;
  }

  template <class Ws>
  awaitable<beast::error_code> open(Ws& ws, const WebSocketAddress& a, const WebSocketOptions& o) {
    constexpr bool secure = std::is_same_v<Ws, SecureWs>;
    beast::error_code ec;
    auto& socket = beast::get_lowest_layer(ws);
    auto endpoints = co_await resolver.async_resolve(a.host, a.port, ec_into(ec));
    // Each stage tests `cut` as well as `ec`: a step may already have succeeded when the cut
    // comes, and during lookup there is no open socket whose closing would raise an error.
    if (!ec && !cut) co_await socket.async_connect(endpoints, ec_into(ec));
    if (!ec && !cut) {
      set_tcp_keepalive(socket.socket().native_handle(), o.keepalive_idle, o.keepalive_interval, o.keepalive_probes);
      beast::error_code ignored;
      socket.socket().set_option(tcp::no_delay(true), ignored);
      if constexpr (secure) co_await ws.next_layer().async_handshake(ssl::stream_base::client, ec_into(ec));
    }
    if (!ec && !cut) {
      ws.set_option(
          websocket::stream_base::decorator([](websocket::request_type& req) { req.erase(http::field::user_agent); }));
      ws.read_message_max(o.read_message_max);
      // Sends each message as a single frame instead of splitting it at the write buffer's size.
      ws.auto_fragment(false);
      ws.write_buffer_bytes(o.write_buffer_bytes);
      // Builds the Host value: secure "::1" with port "8443" gives "[::1]:8443", while secure
      // "example.com" with "443" stays "example.com".
      bool default_port = a.port == (secure ? "443" : "80");
      std::string host = a.host.find(':') != std::string::npos ? "[" + a.host + "]" : a.host;
      if (!default_port) host += ":" + a.port;
      co_await ws.async_handshake(host, a.target, ec_into(ec));
    }
    // Catches a cut that landed after the last step had succeeded, so a closed socket isn't
    // reported as connected.
    if (!ec && cut) ec = net::error::operation_aborted;
    co_return ec;
  }
};

WebSocketClient::WebSocketClient(net::any_io_executor executor, TlsClientContext& tls)
    : impl_(std::make_unique<Impl>(std::move(executor), tls)) {}

WebSocketClient::~WebSocketClient() = default;

awaitable<Result<void>> WebSocketClient::connect(const WebSocketAddress& a, const WebSocketOptions& o) {
  Impl& s = *impl_;
  if (a.secure) {
    auto& ws = s.ws.emplace<SecureWs>(s.executor, s.tls.native().context);
    // Must precede the handshake, whose first message carries the SNI name.
    if (!name_peer(ws.next_layer().native_handle(), a)) co_return fail("the host name is not usable");
    ws.next_layer().set_verify_mode(ssl::verify_peer);
  } else {
    s.ws.emplace<PlainWs>(s.executor);
  }
  // The watchdog cuts an attempt that takes too long; `live` tells it the attempt has ended.
  auto live = std::make_shared<bool>(true);
  bool fired = false;
  net::steady_timer watchdog(s.executor);
  watchdog.expires_after(o.connect_timeout);
  // Cancelling can't recall a handler that is already queued with a clean error code. The shared
  // `live` lets such a handler return before it touches `fired` or `this`, which may be gone by
  // then.
  watchdog.async_wait([this, live, &fired](beast::error_code e) {
    if (e || !*live) return;
    fired = true;
    cut();
  });
  beast::error_code ec = co_await s.on_stream([&](auto& ws) { return s.open(ws, a, o); });
  *live = false;
  watchdog.cancel();
  // A timeout surfaces as an ordinary aborted operation, so `fired` is what tells it apart.
  if (ec) co_return fail(fired ? std::string("timed out") : ec.message());
  co_return Result<void>{};
}

// Completes on a whole message, which is appended to what `buffer` already holds.
awaitable<beast::error_code> WebSocketClient::read(beast::flat_buffer& buffer) {
  co_return co_await impl_->on_stream([&](auto& ws) -> awaitable<beast::error_code> {
    beast::error_code ec;
    co_await ws.async_read(buffer, ec_into(ec));
    co_return ec;
  });
}

bool WebSocketClient::got_text() const {
  if (auto* plain = std::get_if<PlainWs>(&impl_->ws)) return plain->got_text();
  if (auto* secure = std::get_if<SecureWs>(&impl_->ws)) return secure->got_text();
  return false;
}

// `data` is not copied here, so its bytes must stay valid until the awaited write ends.
awaitable<beast::error_code> WebSocketClient::write(bool binary, std::string_view data) {
  co_return co_await impl_->on_stream([&](auto& ws) -> awaitable<beast::error_code> {
    beast::error_code ec;
    ws.binary(binary);
    co_await ws.async_write(net::buffer(data.data(), data.size()), ec_into(ec));
    co_return ec;
  });
}

awaitable<beast::error_code> WebSocketClient::close(websocket::close_code code) {
  co_return co_await impl_->on_stream([&](auto& ws) -> awaitable<beast::error_code> {
    beast::error_code ec;
    co_await ws.async_close(code, ec_into(ec));
    co_return ec;
  });
}

// Cancelling the resolver ends a lookup; closing the socket ends any later stage, without a close
// frame or TLS shutdown. The stream object stays in the variant because pending operations still
// refer to it.
void WebSocketClient::cut() {
  impl_->cut = true;
  impl_->resolver.cancel();
  if (auto* socket = impl_->lowest()) {
    beast::error_code ignored;
    socket->socket().close(ignored);
  }
}

}  // namespace pln
