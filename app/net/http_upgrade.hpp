// What an upgrading handler (the bridge's WebSocket) receives: the connection's socket, on the server's event
// thread, and the request that asked for the upgrade.
#pragma once
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>

#include "net/http_server.hpp"

namespace pln {

struct HttpUpgrade {
  boost::asio::ip::tcp::socket socket;
  boost::beast::http::request<boost::beast::http::empty_body> request;
};

}  // namespace pln
