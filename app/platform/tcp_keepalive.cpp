/*
 * Switches on keepalive for one socket and then sets its timings, stopping at the first option the
 * system refuses and leaving those before it in force.
 */
#include "platform/tcp_keepalive.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace pln {

bool set_tcp_keepalive(int fd, std::chrono::seconds idle, std::chrono::seconds interval, int probes) {
  auto set = [fd](int level, int name, int value) { return ::setsockopt(fd, level, name, &value, sizeof value) == 0; };
  return set(SOL_SOCKET, SO_KEEPALIVE, 1) && set(IPPROTO_TCP, TCP_KEEPIDLE, static_cast<int>(idle.count())) &&
         set(IPPROTO_TCP, TCP_KEEPINTVL, static_cast<int>(interval.count())) && set(IPPROTO_TCP, TCP_KEEPCNT, probes);
}

}  // namespace pln
