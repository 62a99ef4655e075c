/*
 * Keeps the table of devices to share with, fed by two routes: mDNS announcements, which
 * peer_from_service turns into entries for put_discovered_peer, and devices that make contact
 * themselves, through upsert_peer. Both check the table's pins, which tie a device id to a
 * certificate and stay when its entry is dropped. A non-empty service name marks an entry as
 * discovered; such entries leave by drop_discovered_peers or eviction, the others by going quiet.
 * The room helpers take no lock and rely on their caller holding the table's.
 */
#include "share/peers.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <tuple>

#include "core/unicode_space.hpp"
#include "core/utf8.hpp"
#include "platform/text_case.hpp"

namespace pln {

namespace {

constexpr std::size_t kDnsLabelBytes = 63;

// The first value of `key` (the first occurrence counts), repaired to UTF-8; none for a key without value.
std::optional<std::string> txt_value(const MdnsTxt& txt, std::string_view key) {
  for (const auto& [k, v] : txt)
    if (k == key) return v ? std::optional<std::string>(lossy_utf8(*v)) : std::nullopt;
  return std::nullopt;
}

bool link_local(const std::string& ip) { return ip.starts_with("169.254."); }

}  // namespace

Json peer_json(const SharePeer& p) {
  Json j = Json::object();
  j["id"] = p.id;
  j["name"] = p.name;
  j["platform"] = p.platform;
  j["version"] = p.version;
  j["addr"] = p.addr ? Json(*p.addr) : Json(nullptr);
  j["secure"] = p.secure;
  j["pull"] = p.pull;
  j["last_seen"] = p.last_seen;
  j["changed"] = p.changed;
  return j;
}

std::uint64_t unix_seconds(const Clock& clock) {
  // A clock that can't be read gives 0. The age checks below compare before they subtract, so a
  // time that went backwards doesn't wrap into a huge age.
  auto ms = clock.unix_ms();
  return ms ? *ms / 1000 : 0;
}

std::string instance_label(std::string_view text, std::size_t limit) {
  // Dots go first because they separate labels in a DNS name; the limit then counts only
  // characters that stay.
  std::string without;
  for (char c : text)
    if (c != '.') without += c;
  return std::string(first_characters(without, limit));
}

std::string share_instance_name(std::string_view device_name, std::string_view device_id,
                                std::string_view fingerprint) {
  std::string tail = " (" + std::string(device_id.substr(0, 6));
  if (!fingerprint.empty()) tail += "-" + std::string(fingerprint.substr(0, 6));
  tail += ")";
  const std::string label = instance_label(device_name, 40);
  // The tail is kept whole and the name gives way: with six characters each of id and fingerprint
  // the tail takes 16 bytes, which leaves 47 for the name. The limit of 40 counts characters, so a
  // name in a script of three bytes per character can still be too long and is cut again here.
  return std::string(first_bytes_whole(label, kDnsLabelBytes - tail.size())) + tail;
}

std::string share_host_name(std::string_view device_id, std::string_view fingerprint) {
  std::string host = "pagelin-" + std::string(device_id.substr(0, 12));
  if (!fingerprint.empty()) host += "-" + std::string(fingerprint.substr(0, 8));
  return host + ".local";
}

std::string_view instance_id_prefix(std::string_view instance) {
  if (!instance.ends_with(')')) return {};
  const auto open = instance.rfind(" (");
  if (open == std::string_view::npos) return {};
  // Skips the space and bracket in front and drops the closing one: "Desk (a1b2c3-9f8e7d)" has 20
  // bytes and the match at 4, so 13 remain and the first six, "a1b2c3", are the answer. Searching
  // from the end lets a device name hold brackets of its own.
  const std::string_view inside = instance.substr(open + 2, instance.size() - open - 3);
  if (inside.size() != 6 && !(inside.size() > 7 && inside[6] == '-')) return {};
  return inside.substr(0, 6);
}

std::optional<std::pair<std::uint16_t, std::string>> parse_tls_advert(const std::optional<std::string>& tls,
                                                                      const std::optional<std::string>& fp) {
  if (!tls || !fp) return std::nullopt;
  std::string_view digits = *tls;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint32_t port = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<std::uint32_t>(c - '0');
    // Tested after each digit, so the next step starts from at most 65535 and can't overflow,
    // however long the text is.
    if (port > 65535) return std::nullopt;
  }
  if (port == 0) return std::nullopt;
  std::string print(trim_unicode_space(*fp));
  if (print.size() != 64) return std::nullopt;
  for (char& c : print) {
    // Lowered so that fingerprints can be compared as plain strings with the pinned and trusted
    // ones.
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  return std::pair{static_cast<std::uint16_t>(port), std::move(print)};
}

bool is_own_echo(const ShareDevice& self, std::string_view id, const std::optional<std::string>& fp) {
  // A missing fingerprint on either side leaves the id to decide. The same id with a different
  // certificate is not taken for our own echo and goes on as a peer.
  return id == self.id && (!fp || !self.fp || *fp == *self.fp);
}

std::optional<PeerEntry> peer_from_service(const MdnsService& service, const ShareDevice& self, std::uint64_t now) {
  auto id = txt_value(service.txt, "id");
  if (!id || id->empty()) return std::nullopt;
  // A malformed port or fingerprint counts as no TLS at all; the device is still listed, but
  // put_discovered_peer flags it if a certificate was expected.
  const auto advert = parse_tls_advert(txt_value(service.txt, "tls"), txt_value(service.txt, "fp"));
  if (is_own_echo(self, *id, advert ? std::optional(advert->second) : std::nullopt)) return std::nullopt;
  PeerEntry e;
  e.peer.id = *id;
  e.peer.pull = txt_value(service.txt, "role") == "pull";
  const std::string* ip = nullptr;
  for (const auto& a : service.ipv4)
    if (!link_local(a)) {
      ip = &a;
      break;
    }
  // A link-local address serves only when nothing better was announced.
  if (!ip && !service.ipv4.empty()) ip = &service.ipv4.front();
  // A device that only pulls is never connected to, so it may lack an address; any other is
  // useless without one.
  if (!ip && !e.peer.pull) return std::nullopt;
  if (!e.peer.pull) {
    e.peer.addr = *ip + ":" + std::to_string(service.port);
    if (advert) e.tls = TlsAdvert{*ip + ":" + std::to_string(advert->first), advert->second};
  }
  e.peer.secure = e.tls.has_value();
  e.peer.name = txt_value(service.txt, "name").value_or("Pagelin");
  e.peer.platform = txt_value(service.txt, "platform").value_or("");
  e.peer.version = txt_value(service.txt, "app").value_or("");
  e.peer.last_seen = now;
  e.service_name = service.full_name;
  return e;
}

namespace {

std::string announced_address(const PeerEntry& e) {
  if (!e.peer.addr) return {};
  // The last colon starts the port. Entries without an address, pull devices among them, share the
  // empty text and so count as one address.
  return e.peer.addr->substr(0, e.peer.addr->rfind(':'));
}

// Makes room for one more discovered entry at `address` by the rule put_discovered_peer states.
bool room_for_discovered(PeerTable& table, const std::string& address, bool with_tls) {
  std::map<std::string, std::vector<std::map<std::string, PeerEntry>::iterator>> by_address;
  std::size_t discovered = 0;
  for (auto it = table.entries.begin(); it != table.entries.end(); ++it)
    if (!it->second.service_name.empty()) {
      by_address[announced_address(it->second)].push_back(it);
      ++discovered;
    }
  if (discovered < kDiscoveryPeerLimit) return true;
  auto most = std::max_element(by_address.begin(), by_address.end(),
                               [](const auto& a, const auto& b) { return a.second.size() < b.second.size(); });
  const std::size_t mine = by_address.contains(address) ? by_address[address].size() : 0;
  auto oldest = [](const auto& group) {
    return *std::min_element(group.begin(), group.end(),
                             [](auto a, auto b) { return a->second.peer.last_seen < b->second.peer.last_seen; });
  };
  // The fullest address gives way only if that evens things out: holding 5 against our 3 it loses
  // its oldest and both end at 4. Holding 4 it keeps them, as a swap would just reverse the two.
  if (most != by_address.end() && most->second.size() > mine + 1) {
    table.entries.erase(oldest(most->second));
    return true;
  }
  // Spread over many addresses: a device never seen with TLS gives way to one that is.
  if (!with_tls) return false;
  std::vector<std::map<std::string, PeerEntry>::iterator> plain;
  for (auto& [addr, group] : by_address)
    for (auto e : group)
      if (auto pin = table.pins.find(e->first); pin == table.pins.end() || !pin->second.fp) plain.push_back(e);
  if (plain.empty()) return false;
  table.entries.erase(oldest(plain));
  return true;
}

// Makes room for one more pin at `address` by the rule PeerTable states.
void room_for_pin(PeerTable& table, const std::string& address) {
  auto evict_best = [&](auto&& eligible) {
    auto best = table.pins.end();
    // The lowest rank goes first: pins of unlisted devices before listed ones, then pins without a
    // certificate, then the one seen longest ago. An unlisted pin with a certificate therefore
    // goes before a listed one without.
    auto rank = [&](const auto& it) {
      const bool listed = table.entries.contains(it->first);
      return std::tuple(listed, it->second.fp.has_value(), it->second.seen);
    };
    for (auto it = table.pins.begin(); it != table.pins.end(); ++it)
      if (eligible(it->second) && (best == table.pins.end() || rank(it) < rank(best))) best = it;
    if (best != table.pins.end()) table.pins.erase(best);
  };
  // The address's own limit is tried first, so a crowded address pushes out its own pins and not
  // those of others. One removal is enough, since this runs before each single insertion.
  const auto here =
      std::count_if(table.pins.begin(), table.pins.end(), [&](const auto& kv) { return kv.second.address == address; });
  if (static_cast<std::size_t>(here) >= kPinsPerAddress)
    evict_best([&](const PeerPin& p) { return p.address == address; });
  else if (table.pins.size() >= kPinLimit)
    evict_best([](const PeerPin&) { return true; });
}

}  // namespace

bool put_discovered_peer(PeerTable& table, PeerEntry entry, const std::optional<std::string>& trusted) {
  std::lock_guard hold(table.lock);
  const std::string address = announced_address(entry);
  const std::string id = entry.peer.id;
  const std::optional<std::string> announced = entry.tls ? std::optional(entry.tls->fp) : std::nullopt;
  // Pinned at first sight, listed or not.
  auto pin = table.pins.find(id);
  if (pin == table.pins.end()) {
    room_for_pin(table, address);
    pin = table.pins.emplace(id, PeerPin{announced, address, entry.peer.last_seen}).first;
  }
  pin->second.seen = entry.peer.last_seen;
  auto it = table.entries.find(id);
  // An entry upsert_peer made has no service name, so its first announcement must find room like a
  // new device's.
  const bool known = it != table.entries.end() && !it->second.service_name.empty();
  if (!known && !room_for_discovered(table, address, pin->second.fp.has_value())) return false;
  it = table.entries.find(id);
  // A pull-only device announces no TLS (it serves nothing): only a TLS pin it once had holds it.
  std::optional<std::string> expected = entry.peer.pull ? std::nullopt : trusted;
  if (!expected) expected = pin->second.fp;
  // Dropping TLS is a mismatch too, because none differs from a fingerprint. A discovered entry
  // then keeps its old address and certificate and is only flagged; a device not yet discovered is
  // filed without an address, so there is nothing to connect to.
  if (expected && announced != expected) {
    if (known) {
      it->second.peer.changed = true;
      it->second.peer.last_seen = entry.peer.last_seen;
      return true;
    }
    entry.peer.addr.reset();
    entry.tls.reset();
    entry.peer.secure = false;
    entry.peer.changed = true;
  } else if (announced) {
    // Also reached when the user trusts this certificate while the pin held another: the pin then
    // follows the trusted one.
    pin->second.fp = announced;  // a device that had no TLS is pinned from its first announcement with it
    pin->second.address = address;
  }
  // The whole entry is replaced, so a matching announcement clears an earlier `changed` flag as
  // well.
  table.entries[id] = std::move(entry);
  return true;
}

void drop_discovered_peers(PeerTable& table, const std::string& full_name) {
  std::lock_guard hold(table.lock);
  // An empty name drops every discovered entry. The pins stay, so a device that comes back is
  // still held to its certificate.
  std::erase_if(table.entries, [&](const auto& kv) {
    const auto& name = kv.second.service_name;
    return !name.empty() && (full_name.empty() || name == full_name);
  });
}

std::optional<std::string> bound_certificate(PeerTable& table, const std::string& id,
                                             const std::optional<std::string>& trusted) {
  if (trusted) return trusted;
  std::lock_guard hold(table.lock);
  auto pin = table.pins.find(id);
  return pin == table.pins.end() ? std::nullopt : pin->second.fp;
}

bool upsert_peer(PeerTable& table, std::string_view own_id, const ShareDevice& device,
                 const std::optional<std::string>& client_ip, std::uint64_t now,
                 const std::optional<std::string>& proven, const std::optional<std::string>& trusted) {
  if (device.id.empty() || device.id == own_id) return false;
  std::lock_guard hold(table.lock);
  auto pin = table.pins.find(device.id);
  const std::optional<std::string> bound = trusted ? trusted : pin != table.pins.end() ? pin->second.fp : std::nullopt;
  // A caller that proves nothing fails here too when the id is bound. Trust by the user outranks
  // the pin.
  if (bound && proven != bound) return false;
  if (proven && pin == table.pins.end()) {
    const std::string address = client_ip.value_or("");
    room_for_pin(table, address);
    table.pins.emplace(device.id, PeerPin{proven, address, now});
  }
  auto [it, added] = table.entries.try_emplace(device.id);
  PeerEntry& e = it->second;
  if (added) {
    e.peer.id = device.id;
    // Known only from its own request, with no announced address to reach it at.
    e.peer.pull = true;
  }
  const bool stale = now > e.peer.last_seen && now - e.peer.last_seen > kPeerQuietSeconds;
  // The address may move only with the certificate's proof, or once the old one has gone quiet.
  if (e.client_ip && !stale && !bound && !(client_ip && client_ip == e.client_ip)) return added;
  e.client_ip = client_ip;
  if (!e.service_name.empty()) return added;  // its announcement names it
  e.peer.name = std::string(first_characters(device.name, 60));
  e.peer.platform = std::string(first_characters(device.platform, 20));
  e.peer.version = std::string(first_characters(device.version, 20));
  e.peer.last_seen = now;
  return added;
}

std::vector<SharePeer> list_peers(PeerTable& table, std::optional<std::uint64_t> now) {
  std::vector<SharePeer> out;
  {
    std::lock_guard hold(table.lock);
    // Without a time nothing is dropped. Discovered entries don't age out here.
    if (now)
      std::erase_if(table.entries, [&](const auto& kv) {
        const auto& e = kv.second;
        return e.service_name.empty() && *now > e.peer.last_seen && *now - e.peer.last_seen > kPeerQuietSeconds;
      });
    for (const auto& [id, e] : table.entries) out.push_back(e.peer);
  }
  std::vector<std::pair<std::string, SharePeer>> keyed;
  // The move is only a cast until the pair is built, after the lower-case key has been made, so
  // the name is still there to read.
  for (auto& p : out) keyed.emplace_back(unicode_lowercase(p.name), std::move(p));
  // Stable, so devices with equal names keep the id order of the table and don't trade places
  // between calls.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  out.clear();
  for (auto& [key, p] : keyed) out.push_back(std::move(p));
  return out;
}

}  // namespace pln
