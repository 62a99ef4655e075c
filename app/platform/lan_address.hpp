// The machine's address on the network that leads outside, as other devices there would reach it.
#pragma once
#include <optional>
#include <string>

namespace pln {

// The local IPv4 address of the route towards `probe` (dotted decimal), learnt from a UDP socket that is
// connected but sends nothing; none when there is no such route or it is a loopback address.
std::optional<std::string> lan_address_towards(const std::string& probe);

}  // namespace pln
