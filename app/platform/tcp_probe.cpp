/*
 * Resolves a host, then tries a non-blocking connect to each address in the resolver's order until
 * one succeeds. The time limit starts afresh for each address and does not cover the name lookup,
 * so three silent addresses at 500 ms take about 1.5 s on top of it.
 */
#include "platform/tcp_probe.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <memory>

#include "platform/unique_fd.hpp"

namespace pln {
namespace {

bool connect_within(const addrinfo& a, std::chrono::milliseconds timeout) {
  UniqueFd s(::socket(a.ai_family, a.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a.ai_protocol));
  if (!s) return false;
  if (::connect(s.get(), a.ai_addr, a.ai_addrlen) == 0) return true;
  if (errno != EINPROGRESS) return false;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Worked out again on each pass, so a poll cut short by a signal waits only for the rest of
    // the limit.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{s.get(), POLLOUT, 0};
    int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    int err = 0;
    socklen_t len = sizeof err;
    // Writable means only that the attempt has ended; SO_ERROR is 0 for a connection and the
    // reason for a failure.
    return ::getsockopt(s.get(), SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
  }
}

}  // namespace

bool tcp_port_open(const std::string& host, std::uint16_t port, std::chrono::milliseconds per_address) {
  if (host.find('\0') != std::string::npos) return false;  // the resolver would see a shorter name
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) return false;
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);
  for (const addrinfo* a = found; a; a = a->ai_next)
    if (connect_within(*a, per_address)) return true;
  return false;
}

}  // namespace pln
