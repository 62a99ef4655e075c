#include "share/server.hpp"

#include <algorithm>

#include <spdlog/spdlog.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/log.hpp"
#include "core/unicode_space.hpp"
#include "core/utf8.hpp"
#include "platform/lan_address.hpp"
#include "share/discovery.hpp"
#include "share/offers.hpp"
#include "share/routes.hpp"

#ifndef PAGELIN_LAN_PROBE_ADDRESS
#define PAGELIN_LAN_PROBE_ADDRESS "1.1.1.1"
#endif

namespace pln {

namespace {

constexpr std::size_t kShareInFlight = 32;

HttpRoutes share_routes(const std::shared_ptr<ShareContext>& ctx) {
  HttpRoutes routes;
  auto route = [ctx](HttpRequest& req) { return route_share_request(req, *ctx); };
  // The device answers on the event thread; anything else the rows catch ("/share/", a query) is routed
  // whole on a request thread.
  auto quick = [ctx, route](HttpRequest& req, std::string_view) -> HttpQuickAnswer {
    const std::string_view path = req.target().substr(0, req.target().find('?'));
    if ((path == "/share" || path == "/share/hello") && !req.header("Origin")) return route(req);
    return HttpWork(route);
  };
  auto slow = [route](HttpRequest& req, std::string_view) { return route(req); };
  for (const char* path : {"/share", "/share/hello"}) routes.rows.push_back(HttpRoute{"GET", path, slow, quick});
  routes.otherwise = route;
  return routes;
}

Result<std::unique_ptr<HttpServer>> start_plain(const ShareStartOptions& options,
                                                const std::shared_ptr<ShareContext>& ctx) {
  HttpServerOptions http;
  http.address = options.address;
  http.max_in_flight = kShareInFlight;
  // No share per address: a request holds its slot only while it is worked out, never while its body comes
  // (see early_only), and the many connections of one client would otherwise be refused.
  http.max_in_flight_per_peer = kShareInFlight;
  // A relayed connection counts under its TLS client's address, not under 127.0.0.1 where all of them come from.
  http.peer_of = [relayed = ctx->relay_ports](const std::string& ip, std::uint16_t port) -> std::optional<std::string> {
    if (!share_loopback(ip)) return std::nullopt;
    if (auto peer = relayed->find(ip, port)) return peer->ip;
    return std::nullopt;
  };
  // A relayed connection proving a trusted certificate reads its bodies in a budget strangers can't spend.
  http.trusted_of = [weak = std::weak_ptr<ShareContext>(ctx)](const std::string& ip, std::uint16_t port) {
    auto c = weak.lock();
    if (!c || !share_loopback(ip)) return false;
    auto peer = c->relay_ports->find(ip, port);
    if (!peer || !peer->cert_sha256) return false;
    std::lock_guard hold(c->trusted_lock);
    return std::any_of(c->trusted.begin(), c->trusted.end(),
                       [&](const auto& kv) { return kv.second == *peer->cert_sha256; });
  };
  // An offer is read whole before it takes a slot, so offers dripped slowly hold none, and it holds of the
  // budget what has arrived of it; past the budget (a quarter of it for one address) an offer is told to come
  // back later.
  http.early_body = kOfferBodyLimit;
  http.early_budget = 16 * kOfferBodyLimit;
  http.early_only = true;
  // Uploads are written as they come; a stranger's has no accepted offer and is answered before its body.
  http.streamed = [](std::string_view, std::string_view target) { return target.starts_with("/share/upload/"); };
  http.port = options.port;
  if (auto fixed = HttpServer::start(http, share_routes(ctx))) return fixed;
  http.port = 0;
  return HttpServer::start(http, share_routes(ctx));
}

// The front, none when the identity can't serve or no port can be bound (Share goes on plain); an error
// only when its thread can't start, which fails the start.
Result<std::unique_ptr<TlsRelay>> start_tls_front(const ShareIdentity& identity, std::uint16_t plain_port,
                                                  const ShareStartOptions& options,
                                                  const std::shared_ptr<ShareContext>& ctx) {
  TlsRelayOptions tls;
  // A trusted device's relay never gives way to a stranger's.
  tls.trusted = [weak = std::weak_ptr<ShareContext>(ctx)](const std::string& fp) {
    auto c = weak.lock();
    if (!c) return false;
    std::lock_guard hold(c->trusted_lock);
    return std::any_of(c->trusted.begin(), c->trusted.end(), [&](const auto& kv) { return kv.second == fp; });
  };
  tls.address = options.address;
  tls.port = options.tls_port;
  tls.cert_der = identity.cert_der;
  tls.key_der = identity.key_der;
  tls.target_port = plain_port;
  tls.handshake_limit = options.handshake_limit;
  auto front = TlsRelay::start(std::move(tls), ctx->relay_ports);
  if (front) return front;
  if (front.error().starts_with(kTlsRelayNoThread)) {
    logger("app_lib::share")->warn("Pagelin Share: {}", front.error());
    return fail(kShareStartFailed);
  }
  logger("app_lib::share")->warn("Pagelin Share: TLS unavailable: {}", front.error());
  return std::unique_ptr<TlsRelay>();
}

}  // namespace

std::string share_device_name(std::string_view requested) {
  auto trimmed = trim_unicode_space(requested);
  if (trimmed.empty()) return default_device_name();
  return std::string(first_characters(trimmed, kShareNameLimit));
}

Result<RunningShare> start_running_share(ShareEmit emit, std::string device_id, std::string_view name,
                                         std::vector<std::string> roots, const std::optional<ShareIdentity>& identity,
                                         const ShareStartOptions& options) {
  auto ctx = std::make_shared<ShareContext>();
  ctx->device = ShareDevice{std::move(device_id), share_device_name(name), kSharePlatform, kShareVersion, std::nullopt,
                            std::nullopt};
  ctx->relay_ports = std::make_shared<RelayPeers>();
  ctx->emit = std::move(emit);
  ctx->roots = std::move(roots);
  ctx->clock = options.clock;
  ctx->temps = options.temps;
  auto server = start_plain(options, ctx);
  if (!server) {
    logger("app_lib::share")->warn("Pagelin Share: bind failed: {}", server.error());
    return fail(kShareStartFailed);
  }
  RunningShare running;
  running.port = (*server)->port();
  running.server = std::move(*server);
  if (identity) {
    auto tls = start_tls_front(*identity, running.port, options, ctx);
    if (!tls) return fail(tls.error());
    running.tls = std::move(*tls);
  }
  if (running.tls) {
    running.tls_port = running.tls->port();
    ctx->device.tls = running.tls_port;
    ctx->device.fp = identity->fingerprint;
    ctx->identity = identity;
  }
  if (options.discovery) running.discovery = start_share_discovery(ctx, running.port);
  running.context = std::move(ctx);
  return running;
}

void stop_running_share(RunningShare& running) {
  running.discovery.reset();  // withdraws the announcement
  if (running.server) running.server->stop();
  if (running.tls) running.tls->stop();
  if (running.context) {
    for (const auto& staging : running.context->ledger.take_stagings()) remove_staging(staging);
  }
  running.server.reset();
  running.tls.reset();
  running.context.reset();
}

ShareStatus build_share_status(const RunningShare* running) {
  ShareStatus s;
  if (!running) {
    s.id = share_device_id();
    s.name = default_device_name();
    return s;
  }
  const ShareDevice& d = running->context->device;
  s.running = true;
  s.id = d.id;
  s.name = d.name;
  s.port = running->port;
  s.tls_port = running->tls_port;
  s.fingerprint = running->tls_port && d.fp ? *d.fp : "";
  s.discovery = running->discovery && running->discovery->alive();
  if (auto lan = lan_address_towards(PAGELIN_LAN_PROBE_ADDRESS))
    s.urls.push_back(fmt::format("http://{}:{}/share", *lan, running->port));
  return s;
}

}  // namespace pln
