// DNS service discovery through the system's mDNS responder (avahi-daemon, over D-Bus): one service
// announced under a host name of its own, and a browse for one service type whose services come back
// resolved with every IPv4 address of their host. Callbacks run on the client's own thread.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace pln {

using MdnsTxt = std::vector<std::pair<std::string, std::optional<std::string>>>;  // wire order; a key alone: none

struct MdnsAnnouncement {
  std::string type;      // "_pagelin._tcp"
  std::string instance;  // the instance label; another is chosen on a name collision
  std::string host;      // "name.local": given an A record for each IPv4 address of each served interface
  std::uint16_t port = 0;
  std::vector<std::pair<std::string, std::string>> txt;  // in wire order
};

struct MdnsService {
  std::string full_name;  // instance.type.domain, as the responder joins it
  std::uint16_t port = 0;
  MdnsTxt txt;
  std::vector<std::string> ipv4;  // dotted decimal, in the responder's order
};

struct MdnsEvents {
  std::function<void(const MdnsService&)> resolved;
  std::function<void(const std::string& full_name)> removed;
  // The responder went away: no more events come.
  std::function<void()> lost;
  // Services whose instance name this says yes to are resolved before others waiting for a resolver.
  std::function<bool(const std::string& instance)> preferred;
};

class Mdns {
 public:
  // Connects to the responder, announces and browses (IPv4). The error is the responder's text ("Daemon
  // not running"), or what it refused.
  static Result<std::unique_ptr<Mdns>> start(MdnsAnnouncement announcement, MdnsEvents events);
  ~Mdns();  // withdraws the announcement; no callback runs after it returns
  Mdns(const Mdns&) = delete;
  Mdns& operator=(const Mdns&) = delete;

  // The announced service's full name (after a collision, the alternative's).
  std::string full_name() const;
  // False once the responder went away.
  bool alive() const;

  struct Impl;

 private:
  explicit Mdns(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace pln
