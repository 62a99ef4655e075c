/*
 * Turns this device's record into an mDNS announcement and keeps the discovered part of the peer
 * table in step with what browsing reports. The callbacks share one ShareContext, held by
 * shared_ptr so that it lives as long as they do. resolved files a peer, removed and lost drop
 * peers, and these three can emit share:peers; preferred only answers from the trusted devices.
 */
#include "share/discovery.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/log.hpp"
#include "share/context.hpp"
#include "share/peers.hpp"

namespace pln {

MdnsAnnouncement share_announcement(const ShareContext& ctx, std::uint16_t port) {
  const ShareDevice& d = ctx.device;
  MdnsAnnouncement a;
  a.type = kShareServiceType;
  const std::string_view fp = d.fp ? std::string_view(*d.fp) : std::string_view();
  a.instance = share_instance_name(d.name, d.id, fp);
  a.host = share_host_name(d.id, fp);
  a.port = port;
  a.txt = {{"id", d.id},       {"name", d.name}, {"platform", d.platform},
           {"role", "server"}, {"v", "1"},       {"app", d.version}};
  // A device with a TLS port but no fingerprint, or the reverse, announces neither.
  if (d.tls && d.fp) {
    a.txt.emplace_back("tls", std::to_string(*d.tls));
    a.txt.emplace_back("fp", *d.fp);
  }
  return a;
}

std::unique_ptr<Mdns> start_share_discovery(const std::shared_ptr<ShareContext>& ctx, std::uint16_t port) {
  auto peers_changed = [ctx] { ctx->emit("share:peers", Json(nullptr)); };
  MdnsEvents events;
  events.resolved = [ctx, peers_changed](const MdnsService& service) {
    auto entry = peer_from_service(service, ctx->device, unix_seconds(*ctx->clock));
    if (!entry) return;
    // The pinned fingerprint is copied out so that trusted_lock is released before the peer table
    // is changed and the event emitted.
    std::optional<std::string> trusted;
    {
      std::lock_guard hold(ctx->trusted_lock);
      if (auto it = ctx->trusted.find(entry->peer.id); it != ctx->trusted.end()) trusted = it->second;
    }
    if (!put_discovered_peer(ctx->peers, std::move(*entry), trusted)) return;
    peers_changed();
  };
  events.removed = [ctx, peers_changed](const std::string& full_name) {
    drop_discovered_peers(ctx->peers, full_name);
    peers_changed();
  };
  events.lost = [ctx, peers_changed] {
    logger("app_lib::share")->warn("Pagelin Share: mDNS unavailable: the responder went away");
    drop_discovered_peers(ctx->peers);
    peers_changed();
  };
  // A trusted device's announcement is resolved first, whatever else is waiting.
  events.preferred = [ctx](const std::string& instance) {
    const std::string_view prefix = instance_id_prefix(instance);
    // An empty prefix would match each trusted id, since starts_with is true for it.
    if (prefix.empty()) return false;
    std::lock_guard hold(ctx->trusted_lock);
    return std::any_of(ctx->trusted.begin(), ctx->trusted.end(),
                       [&](const auto& kv) { return kv.first.starts_with(prefix); });
  };
  auto mdns = Mdns::start(share_announcement(*ctx, port), std::move(events));
  if (!mdns) {
    logger("app_lib::share")->warn("Pagelin Share: mDNS unavailable: {}", mdns.error());
    return nullptr;
  }
  return std::move(*mdns);
}

}  // namespace pln
