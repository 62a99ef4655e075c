#include "opds/server.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/app.hpp"
#include "core/unicode_space.hpp"
#include "opds/router.hpp"
#include "platform/lan_address.hpp"

namespace pln {

void to_json(Json& j, const OpdsStatus& s) {
  j = Json{{"running", s.running}, {"port", s.port}, {"auth", s.auth}, {"urls", s.urls}};
}

ArchiveCache& archives_of(OpdsContext& ctx) {
  auto* host = ctx.app ? ctx.app->find_state<ArchiveCache>() : nullptr;
  return host ? host->unlocked() : ctx.own_archives;
}

ThumbCache& thumbs_of(OpdsContext& ctx) {
  auto* host = ctx.app ? ctx.app->find_state<ThumbCache>() : nullptr;
  return host ? host->unlocked() : ctx.own_thumbs;
}

namespace {

OpdsStatus status_of(const RunningOpds& r) {
  OpdsStatus s;
  s.running = true;
  s.port = r.context->port;
  s.auth = r.context->credentials.has_value();
  // Every address a phone might share a network with; this machine's own only when there is no other.
  if (!r.context->loopback_only)
    for (const auto& lan : lan_addresses(PAGELIN_LAN_PROBE_ADDRESS))
      s.urls.push_back(fmt::format("http://{}:{}/opds", lan, s.port));
  if (s.urls.empty()) s.urls.push_back(fmt::format("http://127.0.0.1:{}/opds", s.port));
  return s;
}

}  // namespace

Result<OpdsStatus> opds_start(OpdsServer& state, App* app, const OpdsStartArgs& args) {
  opds_stop(state);
  auto ctx = std::make_shared<OpdsContext>();
  ctx->app = app;
  ctx->clock = state.clock;
  for (const auto& r : args.roots) ctx->roots.emplace_back(r);
  std::string user(trim_unicode_space(args.username));
  if (!user.empty() || !args.password.empty()) ctx->credentials = OpdsCredentials{user, args.password};
  ctx->loopback_only = args.bind == "local";
  // The whole network could read the library without a password: refuse rather than serve it open.
  if (!ctx->loopback_only && (!ctx->credentials || ctx->credentials->password.empty()))
    return fail("Set a password before sharing on your network.");
  std::uint16_t port = args.port == 0 && !state.any_free_port ? kDefaultOpdsPort : args.port;

  HttpServerOptions http = state.http;
  http.address = ctx->loopback_only ? "127.0.0.1" : "0.0.0.0";
  http.port = port;
  // Every body is read whole before its request takes a slot, within one share of the budget for each
  // network: a stranger dripping large POSTs from a few addresses holds no slot the reader needs.
  http.early_body = http.max_body;
  http.early_only = true;
  http.early_budget_by_network = true;
  auto server = HttpServer::start(std::move(http), opds_routes(ctx));
  if (!server) return fail(fmt::format("Could not start OPDS server on port {}: {}", port, server.error()));
  ctx->port = (*server)->port();
  state.running = RunningOpds{std::move(*server), ctx};
  return status_of(*state.running);
}

OpdsStatus opds_stop(OpdsServer& state) {
  if (state.running) {
    state.running->server->stop();
    state.running.reset();
  }
  return {};
}

OpdsStatus opds_status(const OpdsServer& state) {
  if (!state.running || !state.running->server->listening()) return {};
  return status_of(*state.running);
}

}  // namespace pln
