/*
 * Keeps one record per client under a key built from address and device name. Requests are counted
 * through record_client, which drops the longest unseen client when the table is full, and
 * recent_clients copies out those seen lately. Each holds the table's lock while it works, so a
 * record is not read half updated. On a poisoned lock the two writers do nothing, while the
 * listing reports an error.
 */
#include "opds/clients.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/unicode_space.hpp"
#include "core/utf8.hpp"

namespace pln {

namespace {

constexpr std::size_t kMaxDeviceName = 60;  // characters

std::string truncate_chars(std::string_view text, std::size_t n) {
  std::size_t at = 0;
  for (std::size_t count = 0; count < n && at < text.size(); ++count) {
    std::size_t len = 0;
    next_code_point(text.substr(at), len);
    // At least one byte is passed per step, so the loop moves on even when the reported length is
    // 0.
    at += std::max<std::size_t>(len, 1);
  }
  return std::string(text.substr(0, at));
}

}  // namespace

void to_json(Json& j, const ClientRecord& r) {
  j = Json{{"ip", r.ip},
           {"name", r.name},
           {"last_seen", r.last_seen},
           {"requests", r.requests},
           {"downloads", r.downloads},
           {"last_activity", r.last_activity}};
}

// Without a name the key is the bare address, so a named and an unnamed device at one address have
// separate records.
std::string client_key(std::string_view ip, std::string_view name) {
  std::string key(ip);
  if (!name.empty()) {
    key += '|';
    key += name;
  }
  return key;
}

std::string request_device_name(const HttpRequest& req) {
  auto value = req.header("X-Pagelin-Device");
  if (!value) return {};
  // A name that is not UTF-8 is repaired: it is shown in the settings and sent as JSON.
  std::string text = lossy_utf8(*value);
  // Trimmed before the cut, so leading spaces do not use up the 60 characters.
  return truncate_chars(trim_unicode_space(text), kMaxDeviceName);
}

std::string peer_ip_text(const HttpRequest& req) { return req.peer_ip().value_or("unknown"); }

void record_client(ClientTable& table, const std::string& ip, const std::string& name, std::uint64_t now,
                   std::string_view activity, bool download) {
  auto entries = table.entries.lock();
  if (!entries) return;  // a poisoned table: serve without bookkeeping
  ClientMap& map = **entries;
  std::string key = client_key(ip, name);
  auto it = map.find(key);
  if (it == map.end()) {
    // Checked only for a new key, so a known client never pushes another out of a full table.
    if (map.size() >= kMaxClients) {
      auto oldest = std::min_element(
          map.begin(), map.end(), [](const auto& a, const auto& b) { return a.second.last_seen < b.second.last_seen; });
      map.erase(oldest);
    }
    it = map.emplace(std::move(key), ClientRecord{}).first;
  }
  ClientRecord& r = it->second;
  r.ip = ip;
  r.name = name;
  r.last_seen = now;
  r.requests += 1;
  if (download) r.downloads += 1;
  if (!activity.empty()) r.last_activity = std::string(activity);
}

void forget_client(ClientTable& table, const std::string& ip, const std::string& name) {
  auto entries = table.entries.lock();
  if (entries) (*entries)->erase(client_key(ip, name));
}

Result<std::vector<ClientRecord>> recent_clients(ClientTable& table, std::uint64_t now) {
  auto entries = table.entries.lock();
  if (!entries) return fail("activity poisoned");
  std::vector<ClientRecord> out;
  for (const auto& [key, r] : **entries) {
    // After the clock is set back the unsigned subtraction would wrap; such a client counts as
    // seen just now.
    std::uint64_t age = r.last_seen > now ? 0 : now - r.last_seen;
    if (age <= kClientShownFor) out.push_back(r);
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.last_seen > b.last_seen; });
  return out;
}

}  // namespace pln
