#include "shell/http_plugin.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "core/base64.hpp"
#include "core/log.hpp"
#include "net/http_client.hpp"
#include "net/service_origin.hpp"
#include "platform/url.hpp"

#ifndef PAGELIN_SITE_ORIGIN
#error "PAGELIN_SITE_ORIGIN is a build setting"
#endif

namespace pln {

namespace {

// The trackers' origins and the variables that name their stand-ins.
constexpr std::pair<const char*, const char*> kTrackerOrigins[] = {
    {"https://graphql.anilist.co", "PAGELIN_ANILIST_API"},
    {"https://api.myanimelist.net", "PAGELIN_MYANIMELIST_API"},
    {"https://myanimelist.net", "PAGELIN_MYANIMELIST_AUTH"},
    {"https://api.mangabaka.dev", "PAGELIN_MANGABAKA_API"},
    {"https://kitsu.app", "PAGELIN_KITSU_API"},
    {"https://api.mangaupdates.com", "PAGELIN_MANGAUPDATES_API"},
    {"https://shikimori.one", "PAGELIN_SHIKIMORI_API"},
};

// What follows the origin in a URL on it: "", or text from a "/", "?" or "#"; none on another host.
std::optional<std::string_view> on_origin(std::string_view origin, std::string_view url) {
  if (origin.empty() || !url.starts_with(origin)) return std::nullopt;
  std::string_view rest = url.substr(origin.size());
  if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') return std::nullopt;
  return rest;
}

}  // namespace

const HttpScope& default_http_scope() {
  static const HttpScope scope = [] {
    HttpScope s{
        PAGELIN_SITE_ORIGIN "/api/*",
        PAGELIN_SITE_ORIGIN "/together/rooms",
        "https://graphql.anilist.co/",
        "https://api.myanimelist.net/v2/*",
        "https://myanimelist.net/v1/oauth2/token",
        "https://api.mangabaka.dev/v1/*",
        "https://kitsu.app/api/*",
        "https://api.mangaupdates.com/v1/*",
        "https://shikimori.one/api/*",
        "https://shikimori.one/oauth/token",
    };
    // A stand-in's URLs are its service's: a redirect within it stays allowed.
    const HttpScope built = s;
    for (const auto& route : default_service_routes())
      for (const auto& pattern : built)
        if (auto rest = on_origin(route.origin, pattern); rest && !route.api.empty())
          s.push_back(route.api + std::string(*rest));
    return s;
  }();
  return scope;
}

SiteRoute site_route_from_env() {
  SiteRoute r{PAGELIN_SITE_ORIGIN, base_override("PAGELIN_SITE_API").value_or("")};
  while (!r.origin.empty() && r.origin.back() == '/') r.origin.pop_back();
  return r;
}

ServiceRoutes service_routes_from_env() {
  ServiceRoutes routes{site_route_from_env()};
  // A tracker gets a route only when its variable yields an address; without one its URLs pass
  // through route_service_url unchanged.
  for (const auto& [origin, variable] : kTrackerOrigins)
    if (auto api = base_override(variable)) routes.push_back({origin, *api});
  return routes;
}

const ServiceRoutes& default_service_routes() {
  static const ServiceRoutes routes = service_routes_from_env();
  return routes;
}

std::string route_site_url(const SiteRoute& route, std::string_view url) {
  // The whole host: "https://site.test.evil/" is not on "https://site.test".
  auto rest = on_origin(route.origin, url);
  if (route.api.empty() || !rest) return std::string(url);
  return route.api + std::string(*rest);
}

bool site_configured(const SiteRoute& route) {
  if (!route.api.empty()) return true;
  auto parts = url_parts(route.origin);
  if (!parts) return false;
  std::string_view host = parts->host;  // lower-cased
  // "site.invalid." with the root dot names the same host as "site.invalid", so the dot goes
  // before the suffix is compared.
  if (host.ends_with('.')) host.remove_suffix(1);
  return !host.empty() && host != "invalid" && !host.ends_with(".invalid");
}

std::string route_service_url(const ServiceRoutes& routes, std::string_view url) {
  for (const auto& route : routes)
    if (!route.api.empty() && on_origin(route.origin, url)) return route_site_url(route, url);
  return std::string(url);
}

namespace {

std::string scope_refusal(std::string_view url) {
  return fmt::format("url not allowed on the configured scope: {}", url);
}

// The host (and port) a URL names, for a sentence the window can show.
std::string_view host_of(std::string_view url) {
  if (auto scheme = url.find("://"); scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  url = url.substr(0, url.find_first_of("/?#"));
  if (auto at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
  return url;
}

// The page shows these texts as they are: a calm sentence naming the host, never the transport's own words
// ("Couldn't connect to server"), which go to the log.
std::string unanswered(const HttpFailure& f, std::string_view url) {
  logger("app_lib::http")->info("a request to {} failed: {}", host_of(url), f.reason);
  if (f.fault == HttpFault::Timeout) return fmt::format("{} didn't answer in time.", host_of(url));
  if (f.fault == HttpFault::Partial) return fmt::format("The answer from {} was cut short.", host_of(url));
  return fmt::format("Couldn't reach {}.", host_of(url));
}

}  // namespace

// One request of the page, from "fetch" to the last read of its body.
struct HttpPluginRequest {
  // Filled in before the request enters the table and not changed afterwards; send works on a
  // copy.
  FetchRequest http;  // method, url, headers and body
  // Atomic and outside the mutex, because send holds the mutex for the whole exchange and cancel
  // must get through meanwhile.
  std::atomic<bool> cancelled = false;
  std::mutex mutex;  // the answer below
  bool sent = false;
  std::string body;
};

namespace {

using Table = Managed<HttpRequests>;

// Hands out a share of the request, so the table's lock can be released on return and a cancel
// that erases the entry does not destroy a request still in use.
Result<std::shared_ptr<HttpPluginRequest>> find_request(Table& table, const Args& a) {
  auto rid = TRY(a.u64("rid"));
  auto t = TRY(table.lock());
  auto it = t->requests.find(rid);
  if (it == t->requests.end()) return fail("The request is gone (cancelled or already read).");
  return it->second;
}

void forget(Table& table, std::uint64_t rid) {
  if (auto t = table.lock()) (*t)->requests.erase(rid);
}

// A line break ends a header line in HTTP/1.1, so a value holding one could add headers of its
// own.
bool plain_header_text(std::string_view s) { return s.find_first_of("\r\n") == std::string_view::npos; }

Result<Json> fetch(Table& table, const Args& a, const HttpScope& scope, const ServiceRoutes& routes) {
  auto config = TRY(a.record("clientConfig"));
  Args c(a.command(), config);
  auto r = std::make_shared<HttpPluginRequest>();
  FetchRequest& http = r->http;
  http.method = TRY(c.opt_string("method")).value_or("GET");
  const auto url = TRY(c.string("url"));
  http.url = route_service_url(routes, url);
  // The check is made on the address that will be contacted, while the refusal names the one the
  // page gave.
  if (!http_scope_allows(scope, http.url)) return fail(scope_refusal(url));
  // Spaces separate the parts of an HTTP/1.1 request line, so a method may not contain one.
  if (http.method.empty() || !plain_header_text(http.method) || http.method.find(' ') != std::string::npos)
    return fail("The request method is not valid.");
  if (auto headers = config.find("headers"); headers != config.end() && !headers->is_null()) {
    if (!headers->is_array()) return fail("The headers are a list of pairs of texts.");
    for (const Json& h : *headers) {
      if (!h.is_array() || h.size() != 2 || !h[0].is_string() || !h[1].is_string())
        return fail("Each header is a pair of texts.");
      auto name = h[0].get<std::string>(), value = h[1].get<std::string>();
      if (name.empty() || !plain_header_text(name) || !plain_header_text(value) || name.find(':') != std::string::npos)
        return fail("A header name or value is not valid.");
      http.headers.emplace_back(std::move(name), std::move(value));
    }
  }
  // These are names only; the values come with the other headers in the list above.
  if (auto names = config.find("secretHeaders"); names != config.end() && !names->is_null()) {
    if (!names->is_array()) return fail("The secret headers are a list of names.");
    for (const Json& n : *names) {
      if (!n.is_string() || n.get<std::string>().empty()) return fail("The secret headers are a list of names.");
      http.secret_headers.push_back(n.get<std::string>());
    }
  }
  auto found = config.find("data");
  const Json data = found == config.end() ? Json(nullptr) : *found;
  // A body comes as a list of byte values or as text: [72, 105] becomes "Hi". Data of another
  // kind, null included, sets no body.
  if (data.is_array()) {
    std::string bytes;
    for (const Json& b : data) {
      if (!b.is_number_integer() || b.get<std::int64_t>() < 0 || b.get<std::int64_t>() > 255)
        return fail("The request body is not bytes.");
      bytes += static_cast<char>(b.get<std::int64_t>());
    }
    http.body = std::move(bytes);
  } else if (data.is_string()) {
    http.body = data.get<std::string>();
  }
  auto t = TRY(table.lock());
  // Counted up under the table's lock, so two requests cannot get the same number.
  std::uint64_t rid = t->next++;
  t->requests.emplace(rid, std::move(r));
  return Json(rid);
}

// Holds the request's mutex through the exchange: a read that arrives meanwhile waits for the
// answer, and a second send waits and is then refused.
Result<Json> send(Table& table, const Args& a, const HttpScope& scope, const HttpLimits& limits) {
  const auto rid = TRY(a.u64("rid"));
  auto request = TRY(find_request(table, a));
  HttpPluginRequest& r = *request;
  std::lock_guard lock(r.mutex);
  if (r.sent) return fail("The request was already sent.");
  // Set before the exchange and not taken back when it fails, so a request is tried at most once;
  // another try needs a new fetch.
  r.sent = true;
  FetchRequest http = r.http;
  http.redirects.max_hops = limits.max_redirects;
  // http_fetch follows the redirects itself and needs the scope for them; the check below covers
  // the first address alone.
  http.redirects.scope = scope;
  http.connect = limits.connect;
  http.total = limits.total;
  http.max_bytes = limits.max_body;
  http.decoded = true;
  if (!http_scope_allows(scope, http.url)) return fail(scope_refusal(http.url));
  auto answer = http_fetch(http, &r.cancelled);
  if (!answer) {
    const HttpFailure& f = answer.error();
    switch (f.fault) {
      case HttpFault::Cancelled: return fail("The request was cancelled.");
      // The limit is in bytes, and the shift divides it by 1,048,576: the default of 16,777,216
      // reads as 16.
      case HttpFault::TooLarge: return fail(fmt::format("The answer is larger than {} MiB.", limits.max_body >> 20));
      case HttpFault::Redirect:
        // Within the scope, the redirect was refused for what the request carries.
        if (http_scope_allows(scope, f.url))
          return fail(fmt::format("{} sent the request on to {}; Pagelin doesn't send its sign-in or data there.",
                                  host_of(http.url), host_of(f.url)));
        return fail(scope_refusal(f.url));
      case HttpFault::TooManyHops: return fail("Too many redirects.");
      default: return fail(unanswered(f, http.url));
    }
  }
  r.body = std::move(answer->body);
  Json headers_json = Json::array();
  // Pairs, the same form fetch takes, can carry a name twice where a JSON object could not.
  for (const auto& [k, v] : answer->head.headers) headers_json.push_back(Json::array({k, v}));
  return Json{{"status", answer->head.status},
              {"statusText", answer->head.status_text},
              {"url", answer->head.url},
              {"headers", std::move(headers_json)},
              {"rid", rid}};
}

Result<Json> read_body(Table& table, const Args& a) {
  auto request = TRY(find_request(table, a));
  // The share in request is declared before this guard and so destroyed after it: the mutex
  // outlives its lock even though forget drops the table's share.
  std::lock_guard answer(request->mutex);
  if (!request->sent) return fail("The request was not sent yet.");
  // Base64 text: a third larger than the body, where a JSON list of numbers is up to four times it.
  Json text = base64_encode(request->body);
  // This takes the table's lock while the request's mutex is held. Nothing here takes the two the
  // other way round, and that must stay so, or two calls could wait for each other for good.
  forget(table, *a.u64("rid"));  // read by find_request already
  return text;
}

// An unknown number is no error, since the body may have been read already. A send in progress
// keeps its own share of the request and passes the flag's address to http_fetch, so the flag
// still reaches it after the erase.
Result<Json> cancel(Table& table, const Args& a) {
  auto rid = TRY(a.u64("rid"));
  auto t = TRY(table.lock());
  if (auto it = t->requests.find(rid); it != t->requests.end()) {
    it->second->cancelled = true;
    t->requests.erase(it);
  }
  return Json(nullptr);
}

}  // namespace

Result<Json> call_http_plugin(Managed<HttpRequests>& requests, std::string_view name, const Args& args,
                              const HttpScope& scope, const HttpLimits& limits, const ServiceRoutes& routes) {
  if (name == "plugin:http|fetch") return fetch(requests, args, scope, routes);
  if (name == "plugin:http|fetch_send") return send(requests, args, scope, limits);
  if (name == "plugin:http|fetch_read_body") return read_body(requests, args);
  // One function serves both names: the entry holds the request and its body together, so dropping
  // it ends either stage.
  if (name == "plugin:http|fetch_cancel" || name == "plugin:http|fetch_cancel_body") return cancel(requests, args);
  return fail(fmt::format("Command {} not found", name));
}

}  // namespace pln
