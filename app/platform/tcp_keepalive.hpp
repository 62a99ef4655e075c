// TCP keepalive on a connected socket, so a peer that vanished without a word is noticed.
#pragma once
#include <chrono>

namespace pln {

// Probes after `idle` without traffic, every `interval`, and gives up after `probes` unanswered ones.
// False when the system refused an option.
bool set_tcp_keepalive(int fd, std::chrono::seconds idle, std::chrono::seconds interval, int probes);

}  // namespace pln
