// The HTTP plugin against a loopback server: the scope (also for redirects), the answer's shape, the
// size cap, the time-out and cancelling.
#include "shell/http_plugin.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <nlohmann/json.hpp>
#include <thread>

namespace pln {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Answers by path; each connection on its own thread, so a stalled answer holds up nothing else.
class LoopbackServer {
 public:
  LoopbackServer() : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackServer() {
    stopping_ = true;
    boost::system::error_code ec;
    tcp::socket wake(io_);
    wake.connect(acceptor_.local_endpoint(), ec);
    thread_.join();
    for (auto& t : connections_) t.join();
  }
  std::string url(std::string_view path) const { return fmt::format("http://127.0.0.1:{}{}", port_, path); }
  unsigned port() const { return port_; }

 private:
  void serve() {
    for (;;) {
      tcp::socket s(io_);
      boost::system::error_code ec;
      acceptor_.accept(s, ec);
      if (stopping_) return;
      if (!ec) connections_.emplace_back([this, s = std::move(s)]() mutable { answer(std::move(s)); });
    }
  }

  void answer(tcp::socket s) {
    boost::system::error_code ec;
    asio::streambuf in;
    std::size_t head = asio::read_until(s, in, "\r\n\r\n", ec);
    if (ec) return;
    std::string request(asio::buffers_begin(in.data()), asio::buffers_begin(in.data()) + head);
    std::string method = request.substr(0, request.find(' '));
    std::string path = request.substr(method.size() + 1, request.find(' ', method.size() + 1) - method.size() - 1);
    std::size_t length = 0;
    if (auto at = request.find("Content-Length: "); at != std::string::npos)
      length = std::stoul(request.substr(at + 16));
    in.consume(head);
    if (in.size() < length) asio::read(s, in, asio::transfer_exactly(length - in.size()), ec);
    std::string body(asio::buffers_begin(in.data()), asio::buffers_begin(in.data()) + length);

    auto reply = [&](std::string status, std::string extra, std::string content) {
      std::string out = fmt::format("HTTP/1.1 {}\r\nContent-Length: {}\r\nConnection: close\r\n{}\r\n", status,
                                    content.size(), extra);
      asio::write(s, asio::buffer(out + content), ec);
    };
    if (path == "/api/hello") return reply("200 OK", "X-Test: yes\r\n", "hi");
    if (path == "/api/echo") return reply("201 Created", "", method + " " + body);
    if (path == "/api/redirect-in") return reply("302 Found", "Location: /api/hello\r\n", "");
    if (path == "/api/redirect-out") return reply("302 Found", "Location: " + url("/private") + "\r\n", "");
    if (path == "/api/huge") {
      // Claims 2 GiB without saying so up front, then streams until the client hangs up.
      asio::write(s, asio::buffer(std::string("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n")), ec);
      const std::string chunk(64 * 1024, 'x');
      for (std::uint64_t sent = 0; !ec && sent < (2ull << 30); sent += chunk.size())
        asio::write(s, asio::buffer(chunk), ec);
      return;
    }
    if (path == "/api/stall") {
      while (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return;
    }
    reply("404 Not Found", "", "nothing here");
  }

  asio::io_context io_;
  tcp::acceptor acceptor_;
  unsigned port_ = 0;
  std::atomic<bool> stopping_ = false;
  std::thread thread_;
  std::vector<std::thread> connections_;
};

Result<Json> call(std::string_view name, const Json& args, const HttpScope& scope, const HttpLimits& limits = {}) {
  return call_http_plugin(name, Args(name, args), scope, limits);
}

// fetch, send and read as the page's fetch wrapper does: the answer with the body as text.
Result<Json> round_trip(const std::string& url, const HttpScope& scope, const HttpLimits& limits = {},
                        const std::string& method = "GET", const Json& data = nullptr) {
  auto rid = TRY(
      call("plugin:http|fetch",
           {{"clientConfig", {{"method", method}, {"url", url}, {"headers", Json::array()}, {"data", data}}}}, scope));
  auto sent = TRY(call("plugin:http|fetch_send", {{"rid", rid}}, scope, limits));
  auto bytes = TRY(call("plugin:http|fetch_read_body", {{"rid", rid}}, scope));
  std::string body;
  for (const Json& b : bytes) body += static_cast<char>(b.get<int>());
  sent["body"] = body;
  return sent;
}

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
}

TEST(HttpPlugin, AnswersWithinTheScope) {
  LoopbackServer server;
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

  auto followed = round_trip(server.url("/api/redirect-in"), scope);
  ASSERT_TRUE(followed) << followed.error();
  EXPECT_EQ((*followed)["url"], server.url("/api/hello"));
  EXPECT_EQ((*followed)["body"], "hi");
}

TEST(HttpPlugin, RefusesAndBoundsWhatLeavesTheRules) {
  LoopbackServer server;
  const HttpScope scope{server.url("/api/*")};
  const std::string refusal = "url not allowed on the configured scope: ";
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
      {"a server that never answers", "/api/stall", "The request failed: Timeout was reached"},
  };
  for (const auto& c : cases) {
    auto got = round_trip(server.url(c.path), scope, quick);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error(), c.error) << c.name;
  }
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

TEST(HttpPlugin, CancelEndsARequestThatIsWaiting) {
  LoopbackServer server;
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

}  // namespace
}  // namespace pln
