/*
 * Finds the machine's IPv4 addresses in two ways: by letting the system choose a route for a
 * connected UDP socket and reading back the local end, and by walking the list of interfaces. The
 * combined list starts with the routed address and adds the others after it.
 */
#include "platform/lan_address.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>

#include "platform/unique_fd.hpp"

namespace pln {

std::optional<std::string> lan_address_towards(const std::string& probe) {
  UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd) return std::nullopt;
  sockaddr_in any{};
  any.sin_family = AF_INET;
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) return std::nullopt;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(80);
  // Only dotted decimal is taken; a host name gives none.
  if (::inet_pton(AF_INET, probe.c_str(), &to.sin_addr) != 1) return std::nullopt;
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return std::nullopt;
  sockaddr_in local{};
  socklen_t len = sizeof local;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&local), &len) != 0) return std::nullopt;
  // The top byte marks loopback: 0x7F000001 shifted right by 24 bits is 127. A zero address means
  // that none was assigned.
  if ((ntohl(local.sin_addr.s_addr) >> 24) == 127 || local.sin_addr.s_addr == 0) return std::nullopt;
  char text[INET_ADDRSTRLEN];
  if (!::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text)) return std::nullopt;
  return std::string(text);
}

std::vector<std::string> lan_addresses(const std::string& probe) {
  std::vector<std::string> out;
  if (auto routed = lan_address_towards(probe)) out.push_back(*routed);
  ifaddrs* all = nullptr;
  // Without the interface list, the routed address is still returned if there is one.
  if (::getifaddrs(&all) != 0) return out;
  for (ifaddrs* a = all; a; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    if (!(a->ifa_flags & IFF_UP) || (a->ifa_flags & IFF_LOOPBACK)) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
    if ((ntohl(in->sin_addr.s_addr) >> 24) == 127) continue;
    char text[INET_ADDRSTRLEN];
    if (!::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) continue;
    // The routed address can turn up again among the interfaces; it keeps its first place.
    if (std::find(out.begin(), out.end(), text) == out.end()) out.emplace_back(text);
  }
  ::freeifaddrs(all);
  return out;
}

}  // namespace pln
