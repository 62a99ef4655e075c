// The HTTP plugin against a loopback server: the scope (also for redirects), the answer's shape, the
// size cap, the time-out and cancelling.
#include "shell/http_plugin.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "core/base64.hpp"
#include "net/testing/loopback_server.hpp"
#include "platform/testing/scoped_env.hpp"

namespace pln {
namespace {

using pln::testing::LoopbackReply;
using pln::testing::LoopbackRequest;
using pln::testing::LoopbackServer;

// The page's API under "/api/" and a private path beside it.
class ApiServer : public LoopbackServer {
 public:
  ApiServer() : LoopbackServer([this](const LoopbackRequest& r, LoopbackReply& reply) { answer(r, reply); }) {}

 private:
  void answer(const LoopbackRequest& r, LoopbackReply& reply) {
    const std::string& path = r.target;
    if (path == "/api/hello") return reply.answer("200 OK", "X-Test: yes\r\n", "hi");
    if (path == "/api/echo") return reply.answer("201 Created", "", r.method + " " + r.body);
    if (path == "/api/redirect-in") return reply.answer("302 Found", "Location: /api/hello\r\n", "");
    if (path == "/api/redirect-out") return reply.answer("302 Found", "Location: " + url("/private") + "\r\n", "");
    if (path == "/api/huge") {
      // Claims 2 GiB without saying so up front, then streams until the client hangs up.
      reply.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
      const std::string chunk(64 * 1024, 'x');
      for (std::uint64_t sent = 0; sent < (2ull << 30) && reply.send(chunk); sent += chunk.size()) {
      }
      return;
    }
    if (path == "/api/stall") return reply.hold();
    reply.answer("404 Not Found", "", "nothing here");
  }
};

TEST(HttpScope, OnlyUrlsInsideThePatterns) {
  const HttpScope scope{"http://127.0.0.1:8123/api/*", "https://auth.test/oauth/token"};
  const std::vector<std::pair<std::string, bool>> cases = {
      {"http://127.0.0.1:8123/api/me", true},
      {"http://127.0.0.1:8123/api/", true},
      {"HTTP://127.0.0.1:8123/api/me?x=1#y", true},
      {"https://auth.test/oauth/token", true},
      {"https://auth.test:443/oauth/token", true},
      {"https://auth.test/oauth/token/more", false},
      {"http://auth.test/oauth/token", false},
      {"http://127.0.0.1:8123/apix", false},
      {"http://127.0.0.1:8123/api", false},
      {"http://127.0.0.1:8123/api/../private", false},
      {"http://127.0.0.1:8123/api/%2e%2e/private", false},
      {"http://127.0.0.1:8123/api/..%2Fprivate", false},
      {"http://user:pw@127.0.0.1:8123/api/me", false},
      {"http://127.0.0.1:8124/api/me", false},
      {"http://127.0.0.1.evil.test:8123/api/me", false},
      {"file:///etc/passwd", false},
      {"/api/me", false},
      {"", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(http_scope_allows(scope, url), allowed) << url;
  // The product site's API is in the built-in scope.
  const std::string site = default_http_scope().front();
  EXPECT_TRUE(http_scope_allows(default_http_scope(), site.substr(0, site.size() - 1) + "me"));
  EXPECT_FALSE(http_scope_allows(default_http_scope(), "https://example.com/api/me"));
  // The Read Together rooms list, with or without a code, and nothing beside it.
  const std::string origin = site.substr(0, site.size() - std::string_view("/api/*").size());
  EXPECT_TRUE(http_scope_allows(default_http_scope(), origin + "/together/rooms"));
  EXPECT_TRUE(http_scope_allows(default_http_scope(), origin + "/together/rooms?code=AB12CD"));
  EXPECT_FALSE(http_scope_allows(default_http_scope(), origin + "/together/rooms/private"));
  EXPECT_FALSE(http_scope_allows(default_http_scope(), origin + "/together"));
}

// Each test has its own table of requests, as each App has.
class HttpPlugin : public ::testing::Test {
 protected:
  Result<Json> call(std::string_view name, const Json& args, const HttpScope& scope, const HttpLimits& limits = {}) {
    return call_http_plugin(requests, name, Args(name, args), scope, limits);
  }

  // fetch, send and read as the page's fetch wrapper does: the answer with the body as text.
  Result<Json> round_trip(const std::string& url, const HttpScope& scope, const HttpLimits& limits = {},
                          const std::string& method = "GET", const Json& data = nullptr) {
    auto rid = TRY(call(
        "plugin:http|fetch",
        {{"clientConfig", {{"method", method}, {"url", url}, {"headers", Json::array()}, {"data", data}}}}, scope));
    auto sent = TRY(call("plugin:http|fetch_send", {{"rid", rid}}, scope, limits));
    auto text = TRY(call("plugin:http|fetch_read_body", {{"rid", rid}}, scope));
    auto body = base64_decode(text.get<std::string>());
    if (!body) return fail("the body is not base64: " + text.dump());
    sent["body"] = *body;
    return sent;
  }

  Managed<HttpRequests> requests{"HttpRequests"};
};

TEST_F(HttpPlugin, AnswersWithinTheScope) {
  ApiServer server;
  const HttpScope scope{server.url("/api/*")};

  auto hello = round_trip(server.url("/api/hello"), scope);
  ASSERT_TRUE(hello) << hello.error();
  EXPECT_EQ((*hello)["status"], 200);
  EXPECT_EQ((*hello)["statusText"], "OK");
  EXPECT_EQ((*hello)["url"], server.url("/api/hello"));
  EXPECT_EQ((*hello)["body"], "hi");
  EXPECT_NE((*hello)["headers"].dump().find(R"(["x-test","yes"])"), std::string::npos) << (*hello)["headers"];

  auto echo = round_trip(server.url("/api/echo"), scope, {}, "POST", Json::parse("[97, 98]"));
  ASSERT_TRUE(echo) << echo.error();
  EXPECT_EQ((*echo)["status"], 201);
  EXPECT_EQ((*echo)["body"], "POST ab");

  // Bytes that are not text come back whole.
  auto binary = round_trip(server.url("/api/echo"), scope, {}, "POST", Json::parse("[0, 255, 13, 10, 128]"));
  ASSERT_TRUE(binary) << binary.error();
  EXPECT_EQ((*binary)["body"].get<std::string>(), std::string("POST \0\xff\r\n\x80", 10));

  auto followed = round_trip(server.url("/api/redirect-in"), scope);
  ASSERT_TRUE(followed) << followed.error();
  EXPECT_EQ((*followed)["url"], server.url("/api/hello"));
  EXPECT_EQ((*followed)["body"], "hi");
}

TEST_F(HttpPlugin, RefusesAndBoundsWhatLeavesTheRules) {
  ApiServer server;
  const HttpScope scope{server.url("/api/*")};
  const std::string refusal = "url not allowed on the configured scope: ";
  const std::string host = server.url("").substr(std::string("http://").size());
  HttpLimits quick;
  quick.total = std::chrono::milliseconds(500);
  quick.max_body = 1u << 20;
  struct Case {
    std::string name, path, error;
  };
  const std::vector<Case> cases = {
      {"outside the scope", "/private", refusal + server.url("/private")},
      {"a redirect out of the scope", "/api/redirect-out", refusal + server.url("/private")},
      {"an answer over the cap", "/api/huge", "The answer is larger than 1 MiB."},
      {"a server that never answers", "/api/stall", host + " didn't answer in time."},
  };
  for (const auto& c : cases) {
    auto got = round_trip(server.url(c.path), scope, quick);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error(), c.error) << c.name;
  }
  // Nothing listens on port 1: the sentence names the host, not the transport's words.
  const std::string closed = "http://127.0.0.1:1/api/x?q=1";
  auto refused = round_trip(closed, HttpScope{"http://127.0.0.1:1/api/*"}, quick);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Couldn't reach 127.0.0.1:1.");
  // A request that is read or cancelled is gone.
  auto rid = call("plugin:http|fetch", {{"clientConfig", {{"url", server.url("/api/hello")}}}}, scope);
  ASSERT_TRUE(rid) << rid.error();
  EXPECT_TRUE(call("plugin:http|fetch_cancel", {{"rid", *rid}}, scope));
  EXPECT_EQ(call("plugin:http|fetch_send", {{"rid", *rid}}, scope).error(),
            "The request is gone (cancelled or already read).");
  EXPECT_EQ(call("plugin:http|fetch",
                 {{"clientConfig",
                   {{"url", server.url("/api/x")}, {"headers", Json::array({Json::array({"X", "a\r\nB: c"})})}}}},
                 scope)
                .error(),
            "A header name or value is not valid.");
}

TEST_F(HttpPlugin, CancelEndsARequestThatIsWaiting) {
  ApiServer server;
  const HttpScope scope{server.url("/api/*")};
  auto rid = call("plugin:http|fetch", {{"clientConfig", {{"url", server.url("/api/stall")}}}}, scope);
  ASSERT_TRUE(rid);
  Result<Json> sent;
  std::thread sender([&] { sent = call("plugin:http|fetch_send", {{"rid", *rid}}, scope); });
  EXPECT_TRUE(call("plugin:http|fetch_cancel", {{"rid", *rid}}, scope));
  sender.join();  // ends through the cancel, well before the default minute's time-out
  ASSERT_FALSE(sent);
  EXPECT_TRUE(sent.error() == "The request was cancelled." ||
              sent.error() == "The request is gone (cancelled or already read).")
      << sent.error();
}

TEST(SiteRoute, SendsTheSitesRequestsToItsStandIn) {
  const SiteRoute route{"https://site.test", "http://127.0.0.1:9000"};
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://site.test/api/progress", "http://127.0.0.1:9000/api/progress"},
      {"https://site.test/api/catalog/plans?ids=1,2&x=%20", "http://127.0.0.1:9000/api/catalog/plans?ids=1,2&x=%20"},
      {"https://site.test", "http://127.0.0.1:9000"},
      {"https://site.test?x", "http://127.0.0.1:9000?x"},
      // Other hosts stay where they are, also those that begin with the site's name.
      {"https://site.test.evil.example/api/x", "https://site.test.evil.example/api/x"},
      {"https://site.testing/api/x", "https://site.testing/api/x"},
      {"http://site.test/api/x", "http://site.test/api/x"},
      {"https://kitsu.app/api/edge", "https://kitsu.app/api/edge"},
  };
  for (const auto& [url, routed] : cases) EXPECT_EQ(route_site_url(route, url), routed) << url;
  EXPECT_EQ(route_site_url({"https://site.test", ""}, "https://site.test/api/x"), "https://site.test/api/x");

  using pln::testing::ScopedEnv;
  const std::vector<std::pair<std::string, std::string>> envs = {
      {"http://127.0.0.1:9000/", "http://127.0.0.1:9000"},
      {"https://stand-in.test", "https://stand-in.test"},
      {"http://192.168.1.20:9000", ""},  // plain http leaves the machine: ignored
      {"http://127.0.0.1:9000@evil.example", ""},
      {"", ""},
  };
  for (const auto& [value, api] : envs) {
    ScopedEnv env("PAGELIN_SITE_API", value);
    EXPECT_EQ(site_route_from_env().api, api) << value;
  }
  // A tracker's stand-in takes that tracker's requests only.
  ScopedEnv kitsu("PAGELIN_KITSU_API", "http://127.0.0.1:9100");
  const auto routes = service_routes_from_env();
  EXPECT_EQ(route_service_url(routes, "https://kitsu.app/api/edge/users?filter[self]=true"),
            "http://127.0.0.1:9100/api/edge/users?filter[self]=true");
  EXPECT_EQ(route_service_url(routes, "https://kitsu.application/api/x"), "https://kitsu.application/api/x");
  EXPECT_EQ(route_service_url(routes, "https://api.mangabaka.dev/v1/my/profile"),
            "https://api.mangabaka.dev/v1/my/profile");
}

TEST(SiteRoute, IsConfiguredWithARealHostOrAStandIn) {
  const std::vector<std::pair<SiteRoute, bool>> cases = {
      {{"https://www.pagelin.invalid", ""}, false},
      {{"https://WWW.Pagelin.Invalid", ""}, false},
      {{"https://www.pagelin.invalid.", ""}, false},
      {{"https://invalid", ""}, false},
      {{"", ""}, false},
      {{"not a url", ""}, false},
      {{"https://www.pagelin.invalid", "http://127.0.0.1:9000"}, true},
      {{"https://site.test", ""}, true},
      {{"https://invalid.example.org", ""}, true},
  };
  for (const auto& [route, configured] : cases)
    EXPECT_EQ(site_configured(route), configured) << route.origin << " " << route.api;
}

TEST_F(HttpPlugin, TheSitesRequestsReachItsStandIn) {
  ApiServer server;
  const HttpScope scope{"https://site.test/api/*", server.url("/api/*")};
  const ServiceRoutes route{{"https://site.test", server.url("")}};
  auto answer = [&](const std::string& url) -> Result<Json> {
    auto rid = TRY(call_http_plugin(requests, "plugin:http|fetch",
                                    Args("plugin:http|fetch", {{"clientConfig", {{"url", url}}}}), scope, {}, route));
    auto sent = TRY(call_http_plugin(requests, "plugin:http|fetch_send", Args("x", {{"rid", rid}}), scope, {}, route));
    TRY(call_http_plugin(requests, "plugin:http|fetch_read_body", Args("x", {{"rid", rid}}), scope, {}, route));
    return sent;
  };
  auto hello = answer("https://site.test/api/hello");
  ASSERT_TRUE(hello) << hello.error();
  EXPECT_EQ((*hello)["status"], 200);
  // A redirect within the stand-in counts as the site's.
  auto followed = answer("https://site.test/api/redirect-in");
  ASSERT_TRUE(followed) << followed.error();
  EXPECT_EQ((*followed)["url"], server.url("/api/hello"));
  EXPECT_EQ(answer("https://site.test/private").error(),
            "url not allowed on the configured scope: https://site.test/private");
}

// Every caller that sends a token through the page's fetch: its service's stand-in sends the request on
// to another service's, which must not see the token. A 302 is followed without it; a 307, which repeats
// the request whole (a sign-in's body too), is refused.
TEST_F(HttpPlugin, ATokenNeverFollowsARedirectToAnotherService) {
  LoopbackServer other([](const LoopbackRequest&, LoopbackReply& reply) { reply.answer("200 OK", "", "elsewhere"); });
  LoopbackServer home([&](const LoopbackRequest& r, LoopbackReply& reply) {
    if (r.target.ends_with("same")) return reply.answer("307 Temporary Redirect", "Location: /stay\r\n", "");
    if (r.target == "/stay") return reply.answer("200 OK", "", "home");
    if (r.target.ends_with("found")) return reply.answer("302 Found", "Location: " + other.url("/landed") + "\r\n", "");
    reply.answer("307 Temporary Redirect", "Location: " + other.url("/landed") + "\r\n", "");
  });
  struct Caller {
    std::string name, method, url, header, token;
    bool marked;  // named in "secretHeaders"
  };
  const std::vector<Caller> callers = {
      {"account", "GET", "https://site.test/api/me", "Authorization", "Bearer site-token", false},
      {"sync", "POST", "https://site.test/api/progress", "Authorization", "Bearer site-token", false},
      {"AniList", "POST", "https://graphql.anilist.co/", "authorization", "Bearer anilist-token", true},
      {"MyAnimeList", "GET", "https://api.myanimelist.net/v2/users/@me", "authorization", "Bearer mal-token", true},
      {"MyAnimeList's client id", "GET", "https://api.myanimelist.net/v2/manga/1", "X-MAL-CLIENT-ID", "mal-client",
       true},
      {"MangaBaka", "GET", "https://api.mangabaka.dev/v1/my/profile", "x-api-key", "baka-token", true},
      {"Kitsu", "GET", "https://kitsu.app/api/edge/users?filter[self]=true", "authorization", "Bearer kitsu-token",
       true},
      {"Kitsu's sign-in", "POST", "https://kitsu.app/api/oauth/token", "content-type",
       "application/x-www-form-urlencoded", false},
      {"MangaUpdates", "GET", "https://api.mangaupdates.com/v1/account/profile", "authorization", "Bearer mu-token",
       true},
      {"Shikimori", "GET", "https://shikimori.one/api/users/whoami", "authorization", "Bearer shiki-token", true},
  };
  const HttpScope scope{home.url("/*"), other.url("/*")};
  const std::string home_host = home.url("").substr(std::string("http://").size());
  const std::string other_host = other.url("").substr(std::string("http://").size());
  for (const auto& c : callers) {
    const std::string origin = c.url.substr(0, c.url.find('/', 8));
    const ServiceRoutes routes{{origin, home.url("")}, {"https://other.test", other.url("")}};
    const std::string body = c.method == "POST" ? "username=rin%40mail.test&password=hunter2" : "";
    auto send = [&](const std::string& suffix) -> Result<Json> {
      const std::string url =
          c.url + (suffix.empty() ? "" : (c.url.find('?') == std::string::npos ? "?" : "&") + suffix);
      const Json config = {
          {"method", c.method},
          {"url", url},
          {"headers", Json::array({Json::array({c.header, c.token}), Json::array({"accept", "application/json"})})},
          {"secretHeaders", c.marked ? Json::array({c.header}) : Json::array()},
          {"data", body.empty() ? Json(nullptr) : Json(body)}};
      auto rid = TRY(
          call_http_plugin(requests, "plugin:http|fetch", Args("x", {{"clientConfig", config}}), scope, {}, routes));
      auto sent =
          TRY(call_http_plugin(requests, "plugin:http|fetch_send", Args("x", {{"rid", rid}}), scope, {}, routes));
      TRY(call_http_plugin(requests, "plugin:http|fetch_read_body", Args("x", {{"rid", rid}}), scope, {}, routes));
      return sent;
    };
    const std::string token_line = fmt::format("\r\n{}: {}\r\n", c.header, c.token);
    const bool secret = c.marked || c.header == "Authorization";

    // A 307 repeats the request, secret or body: refused, and the other service isn't asked.
    const auto asked_before = other.asked().size();
    auto repeated = send("");
    ASSERT_FALSE(repeated) << c.name;
    EXPECT_EQ(repeated.error(),
              fmt::format("{} sent the request on to {}; Pagelin doesn't send its sign-in or data there.", home_host,
                          other_host))
        << c.name;
    EXPECT_EQ(other.asked().size(), asked_before) << c.name;
    ASSERT_FALSE(home.heads().empty());
    EXPECT_NE(home.heads().back().find(token_line), std::string::npos) << c.name << " at home";

    // A 302 goes on as a GET, without the secret and without the body.
    auto away = send("found");
    ASSERT_TRUE(away) << c.name << ": " << away.error();
    EXPECT_EQ((*away)["url"], other.url("/landed")) << c.name;
    ASSERT_FALSE(other.asked().empty());
    EXPECT_EQ(other.asked().back(), "GET /landed") << c.name;
    const std::string landed = other.heads().back();
    if (secret) EXPECT_EQ(landed.find(c.token), std::string::npos) << c.name << " elsewhere:\n" << landed;
    EXPECT_NE(landed.find("\r\naccept: application/json\r\n"), std::string::npos) << c.name << "\n" << landed;

    // Within its own service the token goes on.
    auto stayed = send("same");
    ASSERT_TRUE(stayed) << c.name << ": " << stayed.error();
    EXPECT_EQ((*stayed)["url"], home.url("/stay")) << c.name;
    EXPECT_NE(home.heads().back().find(token_line), std::string::npos) << c.name << " after a redirect at home";
  }
}

}  // namespace
}  // namespace pln
