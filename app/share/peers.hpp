// The table of nearby devices: entries from discovery (keyed by their service's full name for removal) and
// from the devices' own requests (pruned once quiet for 30 s), and the rules that turn a resolved service
// or a request into an entry.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/clock.hpp"
#include "core/json.hpp"
#include "platform/mdns.hpp"
#include "share/records.hpp"

namespace pln {

inline constexpr std::uint64_t kPeerQuietSeconds = 30;
inline constexpr std::size_t kDiscoveryPeerLimit = 256;

struct SharePeer {
  std::string id;
  std::string name;
  std::string platform;
  std::string version;
  std::optional<std::string> addr;  // "ip:port" of its plain server; none for pull-only or request-only peers
  bool secure = false;
  bool pull = false;
  std::uint64_t last_seen = 0;
  // Its last announcement dropped TLS or named another certificate than the one its id is pinned to: nothing
  // is sent to it.
  bool changed = false;
};
// id, name, platform, version, addr (null when none), secure, pull, last_seen, changed
Json peer_json(const SharePeer& peer);

struct TlsAdvert {
  std::string addr;  // "ip:tls port"
  std::string fp;    // lower case
};

struct PeerEntry {
  SharePeer peer;
  std::string service_name;  // empty: known only from its requests
  std::optional<TlsAdvert> tls;
  std::optional<std::string> client_ip;  // of the last request accepted from it
};

// The certificate an announced id was first seen with, kept when its entry goes.
struct PeerPin {
  std::optional<std::string> fp;  // none: it announced no TLS
  std::string address;            // the address it was announced at
  std::uint64_t seen = 0;         // its last announcement
};
inline constexpr std::size_t kPinLimit = 4096, kPinsPerAddress = 32;

struct PeerTable {
  std::mutex lock;
  std::map<std::string, PeerEntry> entries;
  // At most kPinLimit ids, kPinsPerAddress of one address. A full table makes room rather than leave a new id
  // unpinned: first from the announcing address's own pins, then from ids no longer listed, those never seen
  // with TLS and the oldest first; the pin of a listed device goes last.
  std::map<std::string, PeerPin> pins;
};

// Unix seconds; 0 before 1970 or when the clock can't be read.
std::uint64_t unix_seconds(const Clock& clock);

// `text` without its dots, cut to `limit` characters.
std::string instance_label(std::string_view text, std::size_t limit);
// "<label of 40> (<6 id characters>-<6 fingerprint characters>)", the label cut further so the whole stays one
// DNS label (63 bytes); without a fingerprint "… (<6 id characters>)". Devices cloned from one machine id share
// the id, never the certificate: with the fingerprint their names differ before the responder compares them.
std::string share_instance_name(std::string_view device_name, std::string_view device_id,
                                std::string_view fingerprint = {});
// "pagelin-<12 id characters>-<8 fingerprint characters>.local" ("pagelin-<12 id characters>.local" without one).
std::string share_host_name(std::string_view device_id, std::string_view fingerprint = {});
// The id characters share_instance_name put in an instance name; empty when there are none.
std::string_view instance_id_prefix(std::string_view instance);

// A usable TLS port (1–65535, digits with an optional "+") and fingerprint (64 hex digits, blanks around and
// upper case allowed); none otherwise.
std::optional<std::pair<std::uint16_t, std::string>> parse_tls_advert(const std::optional<std::string>& tls,
                                                                      const std::optional<std::string>& fp);

// Whether what names `id` and proves (or announces) `fp` is this device itself. Two devices whose ids come from
// one machine id (a cloned image, containers) share the id but never the certificate: the fingerprint tells
// them apart, and only where either side has none does the id alone decide.
bool is_own_echo(const ShareDevice& self, std::string_view id, const std::optional<std::string>& fp);

// The entry a resolved service makes; none for a service without id, this device's own announcement, or one
// that can't be reached and is no pull-only device. TXT texts that aren't UTF-8 are repaired.
std::optional<PeerEntry> peer_from_service(const MdnsService& service, const ShareDevice& self, std::uint64_t now);

// Puts a discovered peer in place of any entry of its id; false when the table holds its limit of discovery
// peers and this one is new, unless one address holds more of them than this one's does or this one was seen
// with TLS and some listed device never was (the oldest of those gives way). The id is pinned to `trusted` (the
// certificate the user trusts it by) or else to the certificate it was first seen with: an announcement that drops TLS
// or names another leaves the entry's address and certificate as they were (a new entry gets no address) and marks it
// changed. A peer that never announced TLS is pinned from its first announcement that does; a pull-only one is held to
// the pin alone, since it announces no TLS.
bool put_discovered_peer(PeerTable& table, PeerEntry entry, const std::optional<std::string>& trusted = std::nullopt);
// Drops what discovery found under `full_name`, or (empty) everything discovery found.
void drop_discovered_peers(PeerTable& table, const std::string& full_name = {});

// The certificate `id` is bound to: the one the user trusts it by, else the one it was first seen with.
std::optional<std::string> bound_certificate(PeerTable& table, const std::string& id,
                                             const std::optional<std::string>& trusted);

// A device that sent a request, proving `proven` (none: no certificate); true when it was new (the caller
// then tells the front end). A caller that doesn't prove the certificate its id is bound to changes nothing;
// a discovered device keeps the name it announced; an id first seen proving a certificate is pinned to it.
bool upsert_peer(PeerTable& table, std::string_view own_id, const ShareDevice& device,
                 const std::optional<std::string>& client_ip, std::uint64_t now,
                 const std::optional<std::string>& proven = std::nullopt,
                 const std::optional<std::string>& trusted = std::nullopt);

// Every peer, request-only ones quiet for more than 30 s pruned first, sorted by lower-cased name (stable).
std::vector<SharePeer> list_peers(PeerTable& table, std::optional<std::uint64_t> now);

}  // namespace pln
