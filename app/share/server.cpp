#include "share/server.hpp"

#include <spdlog/spdlog.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/log.hpp"
#include "core/unicode_space.hpp"
#include "platform/lan_address.hpp"

#ifndef PAGELIN_LAN_PROBE_ADDRESS
#define PAGELIN_LAN_PROBE_ADDRESS "1.1.1.1"
#endif

namespace pln {

namespace {

constexpr std::size_t kShareInFlight = 32;

HttpResponse json_reply(unsigned status, const Json& body) {
  HttpResponse r;
  r.status = status;
  r.headers.push_back({"Content-Type", "application/json"});
  r.body = body.dump();
  return r;
}

HttpRoutes share_routes(const std::shared_ptr<ShareContext>& ctx) {
  HttpRoutes routes;
  auto device = [ctx](HttpRequest&, std::string_view) { return json_reply(200, device_json(ctx->device)); };
  auto quick = [device](HttpRequest& req, std::string_view rest) -> HttpQuickAnswer { return device(req, rest); };
  for (const char* path : {"/share", "/share/hello"}) routes.rows.push_back(HttpRoute{"GET", path, device, quick});
  routes.otherwise = [](HttpRequest&) { return json_reply(404, Json{{"error", "not found"}}); };
  return routes;
}

Result<std::unique_ptr<HttpServer>> start_plain(const ShareStartOptions& options,
                                                const std::shared_ptr<ShareContext>& ctx) {
  HttpServerOptions http;
  http.address = options.address;
  http.max_in_flight = kShareInFlight;
  http.port = options.port;
  if (auto fixed = HttpServer::start(http, share_routes(ctx))) return fixed;
  http.port = 0;
  return HttpServer::start(http, share_routes(ctx));
}

std::string first_characters(std::string_view text, std::size_t n) {
  std::size_t at = 0;
  for (std::size_t count = 0; at < text.size() && count < n; ++count) {
    std::size_t length = 1;
    next_code_point(text.substr(at), length);
    at += length;
  }
  return std::string(text.substr(0, at));
}

}  // namespace

std::string share_device_name(std::string_view requested) {
  auto trimmed = trim_unicode_space(requested);
  if (trimmed.empty()) return default_device_name();
  return first_characters(trimmed, kShareNameLimit);
}

Result<RunningShare> start_running_share(ShareEmit emit, std::string device_id, std::string_view name,
                                         std::vector<std::string> roots, const std::optional<ShareIdentity>& identity,
                                         const ShareStartOptions& options) {
  auto ctx = std::make_shared<ShareContext>();
  ctx->device = ShareDevice{std::move(device_id), share_device_name(name), kSharePlatform, kShareVersion, std::nullopt,
                            std::nullopt};
  ctx->relay_ports = std::make_shared<RelayPorts>();
  ctx->emit = std::move(emit);
  ctx->roots = std::move(roots);
  (void)identity;  // the TLS front serves it
  auto server = start_plain(options, ctx);
  if (!server) {
    logger("app_lib::share")->warn("Pagelin Share: bind failed: {}", server.error());
    return fail(kShareStartFailed);
  }
  RunningShare running;
  running.port = (*server)->port();
  running.server = std::move(*server);
  running.context = std::move(ctx);
  return running;
}

void stop_running_share(RunningShare& running) {
  if (running.server) running.server->stop();
  running.server.reset();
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
  s.discovery = running->discovery;
  if (auto lan = lan_address_towards(PAGELIN_LAN_PROBE_ADDRESS))
    s.urls.push_back(fmt::format("http://{}:{}/share", *lan, running->port));
  return s;
}

}  // namespace pln
