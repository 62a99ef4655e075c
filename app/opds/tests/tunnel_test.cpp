// The relay tunnel's rules without a relay: the relayed path, ids, headers, the relay address, the
// commands, and the back-off schedule against a listener that drops every connection.
#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/app.hpp"
#include "core/base64.hpp"
#include "core/percent.hpp"
#include "opds/commands.hpp"
#include "opds/tunnel.hpp"
#include "opds/tunnel_wire.hpp"

namespace pln {
namespace {

// Base that the relayed paths are resolved against. Its port is not the http default, so it stays
// visible in the expected addresses.
constexpr std::string_view kBase = "http://127.0.0.1:4568";

// A nullopt marks a refused path. The prefix is compared case-sensitively with the text as it
// arrives, so "/OPDS" fails while "/opdsx" passes. Raw spaces, controls, backslashes, "@" and
// invalid UTF-8 are refused. Dot segments, including the escaped form "%2e%2E", collapse in the
// result, and other non-ASCII characters come out as percent escapes.
TEST(TunnelWire, RelayedPaths) {
  struct Case {
    std::string path;
    std::optional<std::string> url;
  } cases[] = {
      {"/opd", std::nullopt},
      {"/OPDS", std::nullopt},
      {"/opds", "http://127.0.0.1:4568/opds"},
      {"/opdsx", "http://127.0.0.1:4568/opdsx"},
      {"/opds/a b", std::nullopt},
      {"/opds/a@b", std::nullopt},
      {"/opds\\x", std::nullopt},
      {"/opds/a\tb", std::nullopt},
      {"/opds/a\r\nHost: x", std::nullopt},
      {std::string("/opds/a\0b", 9), std::nullopt},
      {"/opds/a\xC2\x85"
       "b",
       std::nullopt},  // U+0085
      {"/opds/a\xC2\xA0"
       "b",
       std::nullopt},  // no-break space
      {"/opds/a\xE3\x80\x80"
       "b",
       std::nullopt},                // ideographic space
      {"/opds/\xFF", std::nullopt},  // not UTF-8
      {"/opds/a%20b", "http://127.0.0.1:4568/opds/a%20b"},
      {"/opds/../x", "http://127.0.0.1:4568/x"},
      {"/opds/%2e%2E/../../x", "http://127.0.0.1:4568/x"},
      {"/opds/catalog?x=1", "http://127.0.0.1:4568/opds/catalog?x=1"},
      {"/opds/\xC3\xBC?\xC3\xBC#\xC3\xBC", "http://127.0.0.1:4568/opds/%C3%BC?%C3%BC#%C3%BC"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_local_url(kBase, c.path), c.url) << c.path;
  // The request line carries path and query; scheme, host and fragment are cut off.
  EXPECT_EQ(request_target_of("http://127.0.0.1:4568/opds/a?b=1#frag"), "/opds/a?b=1");
  // 80 is the default port for http, and a normalized URL omits it, so the expected address has no
  // port although the base names one.
  EXPECT_EQ(resolve_local_url("http://127.0.0.1:80", "/opds"), "http://127.0.0.1/opds");
}

// Every accepted path resolves as the WHATWG URL parser of Node resolves it.
TEST(TunnelWire, RelayedPathsMatchNodeUrl) {
  // A non-zero status from the shell means Node could not be run, and the comparison is skipped
  // rather than failed.
  if (std::system("node --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  // An entry must be one that resolve_local_url accepts, because a nullopt fails the assertion in
  // the loop below. It must also be valid UTF-8, since dump() throws on anything else.
  std::vector<std::string> corpus = {"/opds",
                                     "/opds/",
                                     "/opds//",
                                     "/opds/./a",
                                     "/opds/.",
                                     "/opds/..",
                                     "/opds/a/..",
                                     "/opds/a/../",
                                     "/opds/%2e",
                                     "/opds/%2E%2e",
                                     "/opds/.%2E/x",
                                     "/opds/%2e./x",
                                     "/opds/a/./b/../c",
                                     "/opds/..?x",
                                     "/opds/.#x",
                                     "/opds/..#x",
                                     "/opds/../../../etc/passwd",
                                     "/opds?",
                                     "/opds#",
                                     "/opds?a?b",
                                     "/opds#a#b",
                                     "/opds?x#y?z",
                                     "/opds/%zz",
                                     "/opds/%",
                                     "/opds/a%2Fb",
                                     "/opds;x=1",
                                     "/opds/~!$&()*+,;=:",
                                     "/opds/\"<>`{}^|'",
                                     "/opds?\"<>`{}^|'",
                                     "/opds#\"<>`{}^|'",
                                     "/opds/[]",
                                     "/opds?[]",
                                     "/opds/\xC3\xA9",
                                     "/opds/\xE6\x97\xA5\xE6\x9C\xAC",
                                     "/opds/\xF0\x9F\x98\x80?\xF0\x9F\x98\x80#\xF0\x9F\x98\x80",
                                     "/opds/\xEF\xBB\xBF",
                                     "/opds/a\xE2\x80\x8B",
                                     "/opdsx/../y",
                                     "/opds/.../x",
                                     "/opds/..%2F..",
                                     "/opds/%2e%2e%2f",
                                     "/opds/a/%2e%2e",
                                     "/opds?%2e%2e",
                                     "/opds/%C3%BC",
                                     "/opds/#/../x",
                                     "/opds/?/../x"};
  // The process id keeps test processes running at the same time out of each other's files.
  auto dir = std::filesystem::temp_directory_path() / fmt::format("pagelin-url-{}", ::getpid());
  std::filesystem::create_directories(dir);
  // The stream is a temporary, so it is flushed and closed at the end of the statement, before
  // Node opens the file.
  std::ofstream(dir / "paths.json") << nlohmann::json(corpus).dump();
  // argv[2] is the first argument after the script's own path. The script prints one JSON array in
  // corpus order, with null for a path that URL rejects, so results can be matched by index.
  std::ofstream(dir / "resolve.js")
      << "const paths = JSON.parse(require('fs').readFileSync(process.argv[2], 'utf8'));\n"
         "console.log(JSON.stringify(paths.map(p => { try { return new URL('http://127.0.0.1:4568' + p).href; }"
         " catch { return null; } })));\n";
  std::string command = fmt::format("node '{}' '{}'", (dir / "resolve.js").string(), (dir / "paths.json").string());
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  // pclose waits for Node to exit and returns its status. It comes before the directory is
  // removed, so the script can no longer be reading from it.
  ASSERT_EQ(::pclose(pipe), 0) << out;
  std::filesystem::remove_all(dir);
  auto hrefs = nlohmann::json::parse(out);
  // Equal lengths must hold before the loop indexes both arrays with the same i.
  ASSERT_EQ(hrefs.size(), corpus.size());
  for (std::size_t i = 0; i < corpus.size(); ++i) {
    auto ours = resolve_local_url(kBase, corpus[i]);
    ASSERT_TRUE(ours) << corpus[i];
    EXPECT_EQ(*ours, hrefs[i].get<std::string>()) << corpus[i];
  }
}

TEST(TunnelWire, TokenIdsAndHeaders) {
  // Everything outside the unreserved set is escaped byte by byte: "/" becomes %2F, and the two
  // UTF-8 bytes of one character become two escapes.
  EXPECT_EQ(percent_encode("a+b/c="), "a%2Bb%2Fc%3D");
  EXPECT_EQ(percent_encode("a b/\xC3\xBC"), "a%20b%2F%C3%BC");
  EXPECT_EQ(percent_encode("Az09-._~"), "Az09-._~");

  // The field is exactly 16 characters: "abc" gets 13 zeros on its right, and a 20-character id
  // keeps its first 16. Ids that differ only after the 16th character therefore give the same
  // field.
  EXPECT_EQ(relay_id_field("abc"), "abc0000000000000");
  EXPECT_EQ(relay_id_field(""), std::string(16, '0'));
  EXPECT_EQ(relay_id_field("0123456789abcdefWXYZ"), "0123456789abcdef");

  for (std::string_view good : {"X-Pagelin-Device", "GET", "get", "a!#$%&'*+-.^_`|~9"})
    EXPECT_TRUE(is_http_token(good)) << good;
  for (std::string_view bad : {"", "a b", "a:b", "a\r\nb", "caf\xC3\xA9", "(x)"})
    EXPECT_FALSE(is_http_token(bad)) << bad;
  // Values are looser than names: tab, space and non-ASCII bytes pass. CR and LF are refused
  // because they would end the header line early, and NUL and DEL are refused as well.
  EXPECT_TRUE(is_header_value_allowed("phone\t1 \xC3\xA9"));
  // The explicit length 3 keeps the NUL inside the view; built from the literal alone, it would
  // stop after "a".
  for (std::string_view bad :
       {std::string_view("a\rb"), std::string_view("a\nb"), std::string_view("a\0b", 3), std::string_view("a\x7f")})
    EXPECT_FALSE(is_header_value_allowed(bad));
  // These headers concern a single connection or its message framing. The whole name is compared
  // without regard to case, so "TE" matches but "X-TE" and "Proxy" do not.
  for (std::string_view framing : {"Connection", "keep-alive", "Transfer-Encoding", "CONTENT-LENGTH", "TE", "Trailer",
                                   "Upgrade", "Expect", "Proxy-Authorization", "proxy-connection"})
    EXPECT_TRUE(is_framing_header(framing)) << framing;
  for (std::string_view plain : {"X-TE", "Content-Type", "Authorization", "Proxy"})
    EXPECT_FALSE(is_framing_header(plain)) << plain;
  // Stricter than is_header_value_allowed: tab still passes, but the non-ASCII character accepted
  // there is refused here.
  EXPECT_TRUE(is_relayable_value("text/html; charset=UTF-8\t"));
  EXPECT_FALSE(is_relayable_value("\"caf\xC3\xA9\""));
  EXPECT_FALSE(is_relayable_value("a\x7f"));

  // The colon is present even when the user is empty, giving ":pw". A user of spaces trims to
  // empty, so with no password there is no header.
  EXPECT_EQ(tunnel_authorization(" bob ", "pw"), "Basic " + base64_encode("bob:pw"));
  EXPECT_EQ(tunnel_authorization("", "pw"), "Basic " + base64_encode(":pw"));
  EXPECT_EQ(tunnel_authorization("  ", ""), std::nullopt);
}

TEST(TunnelWire, RelayAddresses) {
  // The host is lower-cased and the missing port becomes 443 for wss, while the target keeps its
  // query and the escape %2B untouched.
  auto ok = parse_relay_url("wss://Relay.Example/opds-agent?token=a%2B");
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->secure);
  EXPECT_EQ(ok->host, "relay.example");
  EXPECT_EQ(ok->port, "443");
  EXPECT_EQ(ok->target, "/opds-agent?token=a%2B");
  EXPECT_FALSE(ok->host_is_ip);
  // The brackets only delimit an IPv6 address and are absent from host. An empty path becomes "/"
  // in front of the query.
  auto v6 = parse_relay_url("wss://[::1]:8443?token=x");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->host, "::1");
  EXPECT_EQ(v6->port, "8443");
  EXPECT_EQ(v6->target, "/?token=x");
  EXPECT_TRUE(v6->host_is_ip);
  // Unencrypted ws is accepted for this loopback address; the first entry of the list below shows
  // it refused for a host name.
  auto plain = parse_relay_url("ws://127.0.0.1:9/opds-agent?token=x");
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->secure);
  for (std::string_view bad :
       {"ws://relay.example/opds-agent", "https://relay.example/", "wss://u:p@relay.example/", "wss://relay.example:0/",
        "wss://relay.example:99999/", "wss:///x", "relay.example", "wss://relay.example/a b"})
    EXPECT_FALSE(parse_relay_url(bad)) << bad;
}

TEST(TunnelWire, BackoffDoublesToFifteenSeconds) {
  std::vector<long> waits;
  // The wait is recorded before it is advanced. After 8000 ms doubling would give 16000, so the
  // cap yields 15000, and further steps stay there.
  for (auto w = kFirstBackoff; waits.size() < 8; w = next_backoff(w)) waits.push_back(w.count());
  EXPECT_EQ(waits, (std::vector<long>{500, 1000, 2000, 4000, 8000, 15000, 15000, 15000}));
}

// value holds the command's result when ok is true, otherwise its error.
struct Outcome {
  bool ok = false;
  Json value;
};

// A TCP listener that takes each connection and drops it at once, noting when it came.
class DroppingListener {
 public:
  // The zeroed address asks for port 0, so the kernel picks a free one and getsockname reads it
  // back. The thread starts last, once the socket listens and port_ is set.
  DroppingListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), len);
    ::listen(fd_, 16);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        // accept blocks until a connection comes, and fails once the destructor has shut the
        // socket down, which is how the thread ends.
        int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        {
          std::lock_guard l(mutex_);
          times_.push_back(std::chrono::steady_clock::now());
        }
        ::close(c);
      }
    });
  }
  // The shutdown is what wakes a blocked accept on Linux; closing the descriptor alone would not,
  // and the join would hang.
  ~DroppingListener() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    // The thread uses mutex_ and times_, so it must have ended before the members are destroyed.
    thread_.join();
  }
  std::uint16_t port() const { return port_; }
  // Returns a copy taken under the lock, since the accepting thread may append at any moment.
  std::vector<std::chrono::steady_clock::time_point> times() {
    std::lock_guard l(mutex_);
    return times_;
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::chrono::steady_clock::time_point> times_;
};

class TunnelCommands : public ::testing::Test {
 protected:
  TunnelCommands() : app(emitter, Folders{}) {
    manage_opds_states(app);
    register_opds_commands(app.commands());
  }
  // Turns the asynchronous command into a blocking call. The resolver refers to the local promise,
  // which stays alive because get() waits for the answer; a command that did not answer would
  // block the test here.
  Outcome call(std::string_view name, const Json& args = Json::object()) {
    std::promise<Outcome> answer;
    auto done = answer.get_future();
    invoke(app, name, args, Resolver([&](bool ok, const Json& v) { answer.set_value({ok, v}); }));
    return done.get();
  }
  // The local port is a filler: the listener drops the connection before a WebSocket handshake, so
  // no request arrives to be replayed on it.
  Json start_args(std::string token, std::uint16_t relay_port) {
    return Json{
        {"token", token}, {"relayUrl", fmt::format("ws://127.0.0.1:{}/opds-agent", relay_port)}, {"localPort", 1}};
  }
  // Declared before app because app's constructor receives it, and members are built in
  // declaration order.
  RecordingEmitter emitter;
  App app;
};

TEST_F(TunnelCommands, StartStopStatus) {
  // Stopping with nothing started is not an error; it answers with the same status as a stopped
  // tunnel.
  EXPECT_EQ(call("opds_tunnel_stop").value.dump(), R"({"running":false,"connected":false})");
  EXPECT_EQ(call("opds_tunnel_status").value.dump(), R"({"running":false,"connected":false})");
  DroppingListener relay;
  // Blank is judged by Unicode white space: the last entry is a tab and an ideographic space.
  for (std::string blank : {"", "   ", "\t\xE3\x80\x80"}) {
    auto r = call("opds_tunnel_start", start_args(blank, relay.port()));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, "missing account token");
  }
  EXPECT_FALSE(call("opds_tunnel_status").value["running"].get<bool>());
  // The start answers without waiting for the relay, hence running but not yet connected.
  EXPECT_EQ(call("opds_tunnel_start", start_args("t1", relay.port())).value.dump(),
            R"({"running":true,"connected":false})");
  // A blank token leaves the running tunnel as it was; a second start replaces it at once.
  EXPECT_FALSE(call("opds_tunnel_start", start_args("   ", relay.port())).ok);
  EXPECT_EQ(call("opds_tunnel_status").value.dump(), R"({"running":true,"connected":false})");
  EXPECT_EQ(call("opds_tunnel_start", start_args("t2", relay.port())).value.dump(),
            R"({"running":true,"connected":false})");
  // 70000 does not fit the 16-bit local port, so the command fails.
  auto bad_port =
      call("opds_tunnel_start", Json{{"token", "t"}, {"relayUrl", "ws://127.0.0.1:1/"}, {"localPort", 70000}});
  EXPECT_FALSE(bad_port.ok);
  EXPECT_EQ(call("opds_tunnel_stop").value.dump(), R"({"running":false,"connected":false})");
  EXPECT_EQ(call("opds_tunnel_status").value.dump(), R"({"running":false,"connected":false})");
}

// Attempts against a relay that drops every connection follow the doubling waits (here a tenth of the real
// ones); a stop ends them.
TEST_F(TunnelCommands, RetriesFollowTheBackoffSchedule) {
  {
    // The block releases the state before the commands below need to lock it. The timings are set
    // before the start so that the first wait already uses them.
    auto state = app.state<TunnelAgent>().lock();
    (*state)->timing.first_backoff = std::chrono::milliseconds(50);
    (*state)->timing.max_backoff = std::chrono::milliseconds(1500);
  }
  DroppingListener relay;
  ASSERT_TRUE(call("opds_tunnel_start", start_args("t", relay.port())).ok);
  // The seven waits add up to 4.55 s, so 20 s leaves room for a slow machine and still ends the
  // loop if attempts cease.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (relay.times().size() < 8 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  call("opds_tunnel_stop");
  auto times = relay.times();
  ASSERT_GE(times.size(), 8u);
  // Each wait is at least its step of the schedule. A busy machine may make any of them late, so the upper
  // bound only catches a wait that never ends.
  const double waits[] = {0.05, 0.1, 0.2, 0.4, 0.8, 1.5, 1.5};
  // Eight attempts have seven gaps, and gap i belongs to waits[i - 1]. Doubling 0.8 would give
  // 1.6, which the cap set above lowers to 1.5.
  for (std::size_t i = 1; i < 8; ++i) {
    double gap = std::chrono::duration<double>(times[i] - times[i - 1]).count();
    // One millisecond of tolerance, because times are noted when the listener accepts, not when
    // the tunnel's wait starts or ends.
    EXPECT_GE(gap, waits[i - 1] - 0.001) << "attempt " << i;
    EXPECT_LE(gap, waits[i - 1] + 10.0) << "attempt " << i;
  }
  // Longer than the 1.5 s cap, so an attempt already under way at the stop is counted first. The
  // second pause is equally long, so a retry loop still alive would show up within it.
  std::this_thread::sleep_for(std::chrono::milliseconds(1700));
  auto after = relay.times().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(1700));
  EXPECT_EQ(relay.times().size(), after) << "attempts went on after the stop";
}

}  // namespace
}  // namespace pln
