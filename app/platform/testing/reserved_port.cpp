/*
 * Draws random ports below the kernel's ephemeral range until one yields both its lock file and a
 * trial bind on loopback. The trial socket is closed again at once, while the lock moves into the
 * object.
 */
#include "platform/testing/reserved_port.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

#include "platform/unique_fd.hpp"

namespace pln::testing {
namespace {

// The lowest port the kernel hands out on its own (Linux's default range starts at 32768).
std::uint16_t ephemeral_low() {
  std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
  // Stays in force when the file cannot be opened.
  unsigned low = 32768;
  in >> low;
  return static_cast<std::uint16_t>(low);
}

bool bindable(std::uint16_t port) {
  const UniqueFd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return s && ::bind(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

}  // namespace

ReservedPort::ReservedPort() {
  const std::uint16_t high = ephemeral_low();
  // With the default start of 32768 the draw is from 20000 to 32767; a start of 20000 or lower
  // widens it down to 1024.
  const std::uint16_t low = high > 20000 ? 20000 : 1024;
  std::mt19937 pick(std::random_device{}());
  std::uniform_int_distribution<unsigned> in_range(low, high - 1);
  for (int tries = 0; tries < 1000; ++tries) {
    const auto port = static_cast<std::uint16_t>(in_range(pick));
    auto held =
        NamedLock::try_take(std::filesystem::temp_directory_path() / ("pagelin-test-port-" + std::to_string(port)));
    if (!held || !bindable(port)) continue;
    number_ = port;
    lock_.emplace(std::move(*held));
    return;
  }
  throw std::runtime_error("no loopback port below the ephemeral range is free");
}

}  // namespace pln::testing
