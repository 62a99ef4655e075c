// Where a WebSocket client connects: free of any network code, so URL readers can fill it.
#pragma once
#include <string>

namespace pln {

struct WebSocketAddress {
  bool secure = true;  // wss
  std::string host;    // IPv6 without brackets
  std::string port;    // decimal; the scheme's default when the URL gives none
  std::string target;  // path and query, "/" at least
  bool host_is_ip = false;
};

}  // namespace pln
