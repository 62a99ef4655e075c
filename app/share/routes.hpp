// Every request of either Share port goes through one router: device information, presence, offers and
// their state, uploads into the library, and the pull device's inbox and downloads.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "net/http_message.hpp"
#include "net/tls_relay.hpp"
#include "share/ledger.hpp"

namespace pln {

struct ShareContext;

inline constexpr std::size_t kOfferBodyLimit = 2 * 1024 * 1024;
inline constexpr std::size_t kSmallBodyLimit = 16 * 1024;
inline constexpr std::size_t kOfferItemLimit = 2000;

HttpResponse route_share_request(HttpRequest& req, ShareContext& ctx);

// Who sent the request (see ShareCaller).
ShareCaller share_caller(const HttpRequest& req, const RelayPeers& relayed);
// 127.0.0.0/8 or ::1: where the TLS front's legs come from.
bool share_loopback(std::string_view ip);

// The `device` value of a query, as written; "" when there is none.
std::string query_device_param(std::string_view query);

// An item index: digits with one optional "+", no overflow.
std::optional<std::uint64_t> parse_item_index(std::string_view text);

}  // namespace pln
