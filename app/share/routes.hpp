// Every request of either Share port goes through one router: device information, presence, offers and
// their state, uploads into the library, and the pull device's inbox and downloads.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "net/http_message.hpp"
#include "net/tls_relay.hpp"

namespace pln {

struct ShareContext;

inline constexpr std::size_t kOfferBodyLimit = 2 * 1024 * 1024;
inline constexpr std::size_t kSmallBodyLimit = 16 * 1024;
inline constexpr std::size_t kOfferItemLimit = 2000;
inline constexpr std::size_t kPendingPerAddress = 16;
inline constexpr std::size_t kPendingLimit = 128;
// What strangers' unanswered offers may hold, all together and from one address; a trusted device's have
// a budget of their own, as large as one address's.
inline constexpr std::size_t kPendingBytes = 16 << 20;
inline constexpr std::size_t kPendingBytesPerAddress = 4 << 20;
// What finished offers kept for the list may hold.
inline constexpr std::size_t kFinishedBytes = 16 << 20;
inline constexpr std::uint64_t kPendingSeconds = 600;
inline constexpr std::size_t kFinishedKept = 500;

HttpResponse route_share_request(HttpRequest& req, ShareContext& ctx);

// The client behind a request: its own address, or for a connection the TLS front relays, the TLS
// client's address and the certificate it proved.
struct ShareCaller {
  std::optional<std::string> ip;
  std::optional<std::string> cert_sha256;
};
ShareCaller share_caller(const HttpRequest& req, const RelayPeers& relayed);
// 127.0.0.0/8 or ::1: where the TLS front's legs come from.
bool share_loopback(std::string_view ip);

// The `device` value of a query, as written; "" when there is none.
std::string query_device_param(std::string_view query);

// An item index: digits with one optional "+", no overflow.
std::optional<std::uint64_t> parse_item_index(std::string_view text);

}  // namespace pln
