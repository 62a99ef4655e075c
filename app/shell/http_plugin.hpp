// The HTTP plugin ("plugin:http|fetch", "fetch_send", "fetch_read_body", "fetch_cancel",
// "fetch_cancel_body"): web requests of the page carried out by the back end, so the web view's
// cross-origin rules do not apply. Only URLs within the scope list are reached (redirects included);
// every request has time-outs and its answer a size cap. "fetch_read_body" answers the body as base64 text.
// Headers the page names in "secretHeaders" (a tracker's token) stay with the first address's origin, as
// Authorization does; a body never goes to another origin.
#pragma once
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/args.hpp"
#include "core/json.hpp"
#include "core/managed.hpp"
#include "core/result.hpp"
#include "net/http_scope.hpp"

namespace pln {

// The product site's API and the trackers' endpoints (hosts are build settings), and the site's stand-in
// when tests name one.
const HttpScope& default_http_scope();

// Requests for a service's origin go to `api` instead when it is set (tests name local stand-ins, https or plain
// http to 127.0.0.1): the product site in PAGELIN_SITE_API, the trackers in PAGELIN_ANILIST_API,
// PAGELIN_MYANIMELIST_API (+ _AUTH for its web host), PAGELIN_MANGABAKA_API, PAGELIN_KITSU_API,
// PAGELIN_MANGAUPDATES_API and PAGELIN_SHIKIMORI_API. Path and query are kept.
struct SiteRoute {
  std::string origin;  // the service's origin, without a trailing slash
  std::string api;     // empty: the service itself
};
using ServiceRoutes = std::vector<SiteRoute>;
SiteRoute site_route_from_env();
ServiceRoutes service_routes_from_env();        // the site's first
const ServiceRoutes& default_service_routes();  // read once
std::string route_site_url(const SiteRoute& route, std::string_view url);
std::string route_service_url(const ServiceRoutes& routes, std::string_view url);
// Whether the route reaches a real site: a stand-in, or an origin outside the reserved ".invalid" domain that
// a build without a site carries as its placeholder.
bool site_configured(const SiteRoute& route);

struct HttpLimits {
  std::chrono::milliseconds connect{15'000};
  std::chrono::milliseconds total{60'000};
  std::uint64_t max_body = 16u << 20;
  int max_redirects = 5;
};

// The page's requests, from "fetch" to the last read of their body: a managed state of the App.
struct HttpPluginRequest;
struct HttpRequests {
  std::uint64_t next = 1;
  std::map<std::uint64_t, std::shared_ptr<HttpPluginRequest>> requests;
};

inline bool is_http_plugin_command(std::string_view name) { return name.starts_with("plugin:http|"); }

// One of the plugin's commands; "fetch_send" blocks for the whole exchange, so callers run it off the
// window's thread. None of its names: "Command {name} not found".
Result<Json> call_http_plugin(Managed<HttpRequests>& requests, std::string_view name, const Args& args,
                              const HttpScope& scope = default_http_scope(), const HttpLimits& limits = {},
                              const ServiceRoutes& routes = default_service_routes());

}  // namespace pln
