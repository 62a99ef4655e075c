// Who the running OPDS server serves, as raw requests meet it: the loopback Host and Origin rules, Basic
// credentials, cross-site posts, and hostile or malformed requests. Every case is followed by an ordinary
// request on a new connection, which must still be served.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "net/testing/raw_http.hpp"
#include "opds/server.hpp"
#include "platform/testing/network_namespace.hpp"

namespace pln {
namespace {

using testing::RawClient;
using namespace std::string_literals;

enum class Bind {
  Loopback,
  LoopbackWithPassword,  // user bob, password secret
  AllInterfaces,         // user bob, password secret; run only inside a network namespace
};

struct AccessCase {
  const char* name;
  Bind bind;
  // Raw bytes; "{port}" stands for the server's port, "{other}" for another port, "{token}" for bob's token.
  std::string request;
  int status;
  std::string body;          // empty: not checked
  std::string authenticate;  // the WWW-Authenticate value; empty: the header must be absent
  int half_heads = 0;        // connections that sent half a head and wait while this request is made
  bool half_close = false;   // the client ends its sending side right after the request
};

void PrintTo(const AccessCase& c, std::ostream* os) { *os << c.name; }

constexpr std::string_view kCaps = R"({"features":["music","chapters","clear","volumes","rejected"]})";
constexpr std::string_view kToken = "Ym9iOnNlY3JldA==";  // bob:secret
constexpr std::string_view kRealm = R"(Basic realm="Pagelin OPDS")";

// A request for /opds/caps (or `line`) with the given header lines and Connection: close.
std::string req(std::string_view headers, std::string_view line = "GET /opds/caps HTTP/1.1") {
  return fmt::format("{}\r\n{}Connection: close\r\n\r\n", line, headers);
}

std::string oversized_head() {
  std::string headers = "Host: 127.0.0.1:{port}\r\n";
  for (int i = 0; i < 20; ++i) headers += fmt::format("X-Filler-{}: {}\r\n", i, std::string(1024, 'a'));
  return req(headers);
}

const std::vector<AccessCase>& access_cases() {
  const std::string host = "Host: 127.0.0.1:{port}\r\n", auth = "Authorization: Basic {token}\r\n";
  const std::string forbidden = "Forbidden", needed = "Authentication required";
  static const std::vector<AccessCase> cases = {
      // A loopback server takes six Host forms: three names, alone or with its own port.
      {"HostWithOwnPort", Bind::Loopback, req(host), 200, std::string(kCaps)},
      {"HostNameInCapitals", Bind::Loopback, req("Host: LOCALHOST:{port}\r\n"), 200},
      {"HostIpv6AmidSpaces", Bind::Loopback, req("Host:   [::1]  \r\n"), 200},
      {"HostNameWithoutPort", Bind::Loopback, req("Host: localhost\r\n"), 200},
      {"HostAddressWithoutPort", Bind::Loopback, req("Host: 127.0.0.1\r\n"), 200},
      {"HostWithOtherPort", Bind::Loopback, req("Host: 127.0.0.1:{other}\r\n"), 403, forbidden},
      {"HostPortWithLeadingZero", Bind::Loopback, req("Host: 127.0.0.1:0{port}\r\n"), 403, forbidden},
      {"HostNetworkAddress", Bind::Loopback, req("Host: 192.168.1.5:{port}\r\n"), 403, forbidden},
      {"HostOtherName", Bind::Loopback, req("Host: evil.example\r\n"), 403, forbidden},
      {"HostMissing", Bind::Loopback, req(""), 403, forbidden},
      {"FirstHostCounts", Bind::Loopback, req("Host: evil.example\r\n" + host), 403, forbidden},
      // Any Origin on a loopback server is a web page: refused whatever its value or the method.
      {"OriginNull", Bind::Loopback, req(host + "Origin: null\r\n"), 403, forbidden},
      {"OriginEmpty", Bind::Loopback, req(host + "Origin: \r\n"), 403, forbidden},
      {"PostWithOwnOrigin", Bind::Loopback,
       req(host + "Origin: http://127.0.0.1:{port}\r\n", "POST /opds/disconnect HTTP/1.1"), 403, forbidden},
      {"OptionsRoutedLikeGet", Bind::Loopback, req(host, "OPTIONS /opds/caps HTTP/1.1"), 200, std::string(kCaps)},
      // Basic credentials: "Basic " exactly, the token trimmed, every header tried.
      {"RightToken", Bind::LoopbackWithPassword, req(host + auth), 200, std::string(kCaps)},
      {"TokenAmidSpaces", Bind::LoopbackWithPassword, req(host + "Authorization: Basic    {token}   \r\n"), 200},
      {"WrongHeaderThenRightOne", Bind::LoopbackWithPassword,
       req(host + "Authorization: Basic Ym9iOnNlY3JldB==\r\n" + auth), 200},
      {"SchemeInLowerCase", Bind::LoopbackWithPassword, req(host + "Authorization: basic {token}\r\n"), 401, needed,
       std::string(kRealm)},
      {"WrongTokenOfRightLength", Bind::LoopbackWithPassword, req(host + "Authorization: Basic Ym9iOnNlY3JldB==\r\n"),
       401, needed, std::string(kRealm)},
      {"TokenOneCharacterLonger", Bind::LoopbackWithPassword, req(host + "Authorization: Basic {token}A\r\n"), 401,
       needed, std::string(kRealm)},
      {"SchemeWithoutToken", Bind::LoopbackWithPassword, req(host + "Authorization: Basic\r\n"), 401, needed,
       std::string(kRealm)},
      {"NoCredentials", Bind::LoopbackWithPassword, req(host), 401, needed, std::string(kRealm)},
      {"OriginRefusedBeforeCredentials", Bind::LoopbackWithPassword, req(host + auth + "Origin: null\r\n"), 403,
       forbidden},
      {"HostRefusedBeforeCredentials", Bind::LoopbackWithPassword, req("Host: evil.example\r\n"), 403, forbidden},
      // Every interface: any Host and Origin pass, credentials do not, and no web page may post.
      {"AnyHostAndOrigin", Bind::AllInterfaces, req("Host: evil.example\r\nOrigin: http://evil.example\r\n" + auth),
       200, std::string(kCaps)},
      {"NetworkWithoutCredentials", Bind::AllInterfaces, req("Host: 192.0.2.10:{port}\r\n"), 401, needed,
       std::string(kRealm)},
      {"NetworkPostWithOrigin", Bind::AllInterfaces,
       req("Host: 192.0.2.10:{port}\r\nOrigin: http://evil.example\r\n" + auth, "POST /opds/disconnect HTTP/1.1"), 403,
       forbidden},
      {"NetworkPostWithoutOrigin", Bind::AllInterfaces,
       req("Host: 192.0.2.10:{port}\r\n" + auth, "POST /opds/disconnect HTTP/1.1"), 200, R"({"ok":true})"},
      // Hostile and malformed requests get their status, and nothing else is disturbed.
      {"OversizedHead", Bind::Loopback, oversized_head(), 431},
      {"Garbage", Bind::Loopback, "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03 garbage\r\n\r\n"s, 400},
      {"RequestLineWithoutVersion", Bind::Loopback, "GET /opds/caps\r\n\r\n", 400},
      {"HeaderWithoutColon", Bind::Loopback, req(host + "NoColonHere\r\n"), 400},
      {"LengthWithTransferCoding", Bind::Loopback,
       "POST /opds/caps HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n"
       "abc",
       400},
      {"TwoDifferentLengths", Bind::Loopback,
       "POST /opds/caps HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", 400},
      {"AbsoluteFormTarget", Bind::Loopback, req(host, "GET http://127.0.0.1:{port}/opds/caps HTTP/1.1"), 404,
       "Not found"},
      {"WhileHalfHeadsWait", Bind::Loopback, req(host), 200, std::string(kCaps), "", 200},
      {"SenderHalfClosed", Bind::Loopback, req(host), 200, std::string(kCaps), "", 0, true},
  };
  return cases;
}

std::vector<AccessCase> cases_where(bool all_interfaces) {
  std::vector<AccessCase> out;
  for (const auto& c : access_cases())
    if ((c.bind == Bind::AllInterfaces) == all_interfaces) out.push_back(c);
  return out;
}

std::string expand(std::string text, std::uint16_t port) {
  auto replace = [&](std::string_view from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  };
  replace("{port}", std::to_string(port));
  replace("{other}", std::to_string(port == 65535 ? 1 : port + 1));
  replace("{token}", std::string(kToken));
  return text;
}

class OpdsAccess : public ::testing::TestWithParam<AccessCase> {
 protected:
  void SetUp() override {
    const AccessCase& c = GetParam();
    if (c.bind == Bind::AllInterfaces && !testing::current_namespace_network())
      GTEST_SKIP() << "binds every interface: runs inside the namespace of OpdsNetworkNamespace";
    state.any_free_port = true;
    bool password = c.bind != Bind::Loopback;
    auto started = opds_start(
        state, nullptr,
        {{}, 0, password ? "bob" : "", password ? "secret" : "", c.bind == Bind::AllInterfaces ? "lan" : "local"});
    ASSERT_TRUE(started) << started.error();
    port = started->port;
  }
  void TearDown() override { opds_stop(state); }

  OpdsServer state;
  std::uint16_t port = 0;
};

TEST_P(OpdsAccess, AnswersAsTheGuardSays) {
  const AccessCase& c = GetParam();
  std::vector<RawClient> waiting;
  for (int i = 0; i < c.half_heads; ++i) {
    waiting.emplace_back(port);
    waiting.back().send("GET /opds/caps HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Half: ");
  }
  RawClient client(port);
  client.send(expand(c.request, port));
  if (c.half_close) client.shutdown_send();
  auto a = client.read_answer();
  EXPECT_EQ(a.status, c.status) << a.head;
  if (!c.body.empty()) {
    EXPECT_EQ(a.body, c.body);
  }
  EXPECT_EQ(a.headers.count("www-authenticate") ? a.headers["www-authenticate"] : "", c.authenticate);
  EXPECT_EQ(a.headers.count("access-control-allow-origin"), 0u);  // no CORS, ever
  if (c.status == 401 || c.status == 403) {                       // refused callers are not counted as clients
    auto seen = recent_clients(state.running->context->clients, *state.clock->unix_ms() / 1000);
    ASSERT_TRUE(seen);
    EXPECT_TRUE(seen->empty());
  }

  // The server goes on serving.
  std::string headers = c.bind == Bind::Loopback ? "" : fmt::format("Authorization: Basic {}\r\n", kToken);
  auto next = testing::raw_request(port, testing::get_request("/opds/caps", port, headers));
  EXPECT_EQ(next.status, 200);
}

std::string case_name(const ::testing::TestParamInfo<AccessCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Loopback, OpdsAccess, ::testing::ValuesIn(cases_where(false)), case_name);
INSTANTIATE_TEST_SUITE_P(AllInterfaces, OpdsAccess, ::testing::ValuesIn(cases_where(true)), case_name);

}  // namespace
}  // namespace pln
