// The network a peer address belongs to, for shares that one host holding many addresses must not multiply:
// an IPv4 address's /24, an IPv6 address's /64 (IPv4-mapped ones as IPv4). Text that is no address is its own.
#pragma once
#include <string>
#include <string_view>

namespace pln {

std::string address_group(std::string_view address);

}  // namespace pln
