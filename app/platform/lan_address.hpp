// The machine's addresses on its networks, as other devices there would reach it.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace pln {

// The local IPv4 address of the route towards `probe` (dotted decimal), learnt from a UDP socket that is
// connected but sends nothing; none when there is no such route or it is a loopback address.
std::optional<std::string> lan_address_towards(const std::string& probe);

// Every IPv4 address of an interface that is up and not loopback, each once: the one of the route towards
// `probe` first, then the rest in the system's order. A network with no route out (a phone's hotspot, a
// cable between two machines) still has its address listed.
std::vector<std::string> lan_addresses(const std::string& probe);

}  // namespace pln
