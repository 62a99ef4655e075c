/*
 * Reduces a peer address to the text of its network, which callers can use as a shared key.
 */
#include "net/address_group.hpp"

#include <fmt/format.h>
#include <boost/asio/ip/address.hpp>

namespace pln {

std::string address_group(std::string_view address) {
  boost::system::error_code ec;
  auto ip = boost::asio::ip::make_address(std::string(address), ec);
  if (ec) return std::string(address);
  // Unwrapped first, since mapped addresses share a zero upper half and would otherwise all fall
  // into one /64.
  if (ip.is_v6() && ip.to_v6().is_v4_mapped())
    ip = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, ip.to_v6());
  if (ip.is_v4()) {
    const auto b = ip.to_v4().to_bytes();
    return fmt::format("{}.{}.{}.0/24", b[0], b[1], b[2]);
  }
  auto b = ip.to_v6().to_bytes();
  std::fill(b.begin() + 8, b.end(), 0);
  return boost::asio::ip::address_v6(b).to_string() + "/64";
}

}  // namespace pln
