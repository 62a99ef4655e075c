// This device on the network's service discovery: its announcement (instance label, host, TXT identity)
// and the browse that keeps the discovered part of the peer table.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/mdns.hpp"

namespace pln {

struct ShareContext;

inline constexpr const char* kShareServiceType = "_pagelin._tcp";

// What this device announces: the plain port, and the TLS port and fingerprint when its device has them.
MdnsAnnouncement share_announcement(const ShareContext& ctx, std::uint16_t port);

// Announces and browses; none (after the "mDNS unavailable" warning) when the responder can't be used.
std::unique_ptr<Mdns> start_share_discovery(const std::shared_ptr<ShareContext>& ctx, std::uint16_t port);

}  // namespace pln
