// What an upgrading handler (the bridge's WebSocket) receives: the connection's socket, on the server's event
// thread, and the request that asked for the upgrade.
#pragma once
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <memory>

#include "net/http_server.hpp"

namespace pln {

// What a handler made of an upgraded socket, closed by the server's stop on the event thread.
class HttpUpgraded {
 public:
  virtual ~HttpUpgraded() = default;
  virtual void close() = 0;
};

struct HttpUpgrade {
  boost::asio::ip::tcp::socket socket;
  boost::beast::http::request<boost::beast::http::empty_body> request;
  // A handler that keeps the socket sets this, so that stop can close it: the server waits for its event
  // threads, and a socket still waited on would keep one running.
  std::weak_ptr<HttpUpgraded> session;
};

}  // namespace pln
