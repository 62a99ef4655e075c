// The devices that used the catalogue: one record per address and device name, kept for one server run.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/json.hpp"
#include "core/managed.hpp"
#include "core/result.hpp"
#include "net/http_server.hpp"

namespace pln {

struct ClientRecord {
  std::string ip;
  std::string name;
  std::uint64_t last_seen = 0;  // seconds since the Unix epoch
  std::uint64_t requests = 0;
  std::uint64_t downloads = 0;
  std::string last_activity;
};
void to_json(Json& j, const ClientRecord& r);

using ClientMap = std::unordered_map<std::string, ClientRecord>;

struct ClientTable {
  Managed<ClientMap> entries{"Client table"};
};

// The table keeps this many clients; a new one beyond it replaces the one seen longest ago.
inline constexpr std::size_t kMaxClients = 256;
inline constexpr std::uint64_t kClientShownFor = 300;  // seconds

std::string client_key(std::string_view ip, std::string_view name);
// The first X-Pagelin-Device header, made valid UTF-8, trimmed and cut to 60 characters; empty when absent.
std::string request_device_name(const HttpRequest& req);
std::string peer_ip_text(const HttpRequest& req);  // "unknown" without a peer address

// Counts one request of the client; `activity` empty leaves the last one unchanged.
void record_client(ClientTable& table, const std::string& ip, const std::string& name, std::uint64_t now,
                   std::string_view activity, bool download);
void forget_client(ClientTable& table, const std::string& ip, const std::string& name);
// The clients seen in the last 300 seconds, the most recent first; "activity poisoned" on a poisoned lock.
Result<std::vector<ClientRecord>> recent_clients(ClientTable& table, std::uint64_t now);

}  // namespace pln
