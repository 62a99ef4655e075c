// Whether a TCP port answers: the system resolver, then each resolved address in turn.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>

namespace pln {

// True when a connection to one of the host's addresses succeeds (it is closed at once); each address
// gets at most `per_address`. A name that does not resolve is closed.
bool tcp_port_open(const std::string& host, std::uint16_t port, std::chrono::milliseconds per_address);

}  // namespace pln
