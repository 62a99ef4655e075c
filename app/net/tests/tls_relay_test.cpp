// The TLS front against real OpenSSL clients and raw sockets: what it relays, who it says is calling,
// its cap, its handshake limit and hostile clients.
#include "net/tls_relay.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "core/sha256.hpp"
#include "core/testing/eventually.hpp"
#include "net/http_client.hpp"
#include "net/http_server.hpp"
#include "net/testing/raw_http.hpp"
#include "net/testing/tls_client.hpp"
#include "platform/unique_fd.hpp"

namespace pln {
namespace {

using testing::eventually;
using testing::make_test_identity;
using testing::RawClient;
using testing::tls_request;
using testing::TlsClient;
using testing::TlsClientIdentity;

std::string request(std::string_view target) {
  return "GET " + std::string(target) + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
}

std::string body_of(const std::string& answer) {
  auto at = answer.find("\r\n\r\n");
  return at == std::string::npos ? std::string() : answer.substr(at + 4);
}

struct Front {
  TlsClientIdentity server_id;
  std::shared_ptr<RelayPeers> peers = std::make_shared<RelayPeers>();
  std::shared_ptr<std::atomic<std::uint16_t>> last_port = std::make_shared<std::atomic<std::uint16_t>>(0);
  std::unique_ptr<HttpServer> plain;
  std::unique_ptr<TlsRelay> relay;

  explicit Front(TlsRelayOptions options = {}, TlsClientIdentity id = make_test_identity("front"))
      : server_id(std::move(id)) {
    // /who names the caller as the relay map has it; /len/N answers N bytes.
    auto handler = [peers = peers, last = last_port](HttpRequest& req) {
      std::string_view target = req.target();
      if (auto port = req.peer_port()) last->store(*port);
      if (target.starts_with("/len/"))
        return http_text(200, std::string(std::stoul(std::string(target.substr(5))), 'x'));
      std::string who = req.peer_ip().value_or("?");
      if (auto port = req.peer_port())
        if (auto peer = peers->find(req.peer_ip().value_or(""), *port))
          who += " " + peer->ip + " " + peer->cert_sha256.value_or("-");
      return http_text(200, who);
    };
    auto server = HttpServer::start({}, HttpRoutes{.otherwise = handler});
    EXPECT_TRUE(server) << server.error();
    plain = std::move(*server);
    options.cert_der = server_id.cert_der;
    options.key_der = server_id.key_der;
    options.target_port = plain->port();
    auto started = TlsRelay::start(std::move(options), peers);
    EXPECT_TRUE(started) << started.error();
    relay = std::move(*started);
  }
};

TEST(TlsRelay, RelaysRequestsAndNamesTheClient) {
  Front front;
  const auto port = front.relay->port();

  TlsClient anonymous(port, "127.0.0.2");
  ASSERT_TRUE(anonymous.handshaken());
  EXPECT_EQ(sha256_hex(anonymous.server_cert_der()), sha256_hex(front.server_id.cert_der));
  ASSERT_TRUE(anonymous.send(request("/who")));
  EXPECT_EQ(body_of(anonymous.read_to_end()), "127.0.0.1 127.0.0.2 -");

  // A client certificate is named only while its connection is relayed.
  const auto client_id = make_test_identity("client");
  {
    TlsClient proven(port, "127.0.0.3", client_id);
    ASSERT_TRUE(proven.handshaken());
    ASSERT_TRUE(proven.send("GET /who HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_TRUE(eventually([&] { return front.peers->size() == 1; }));
    ASSERT_TRUE(proven.send(request("/who")));
    const std::string got = proven.read_to_end();
    EXPECT_NE(got.find("127.0.0.1 127.0.0.3 " + sha256_hex(client_id.cert_der)), std::string::npos) << got;
  }
  EXPECT_TRUE(eventually([&] { return front.peers->size() == 0; }));

  // A local program may bind a live leg's port on another loopback address: it is not taken for the client.
  {
    TlsClient proven(port, "127.0.0.3", client_id);
    ASSERT_TRUE(proven.handshaken());
    ASSERT_TRUE(proven.send("GET /who HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(eventually([&] { return front.peers->size() == 1 && front.last_port->load() != 0; }));
    const std::uint16_t leg = front.last_port->load();
    UniqueFd borrower(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in from{}, to{};
    from.sin_family = to.sin_family = AF_INET;
    from.sin_port = htons(leg);
    ::inet_pton(AF_INET, "127.0.0.2", &from.sin_addr);
    to.sin_port = htons(front.plain->port());
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    ASSERT_EQ(::bind(borrower.get(), reinterpret_cast<sockaddr*>(&from), sizeof from), 0) << std::strerror(errno);
    ASSERT_EQ(::connect(borrower.get(), reinterpret_cast<sockaddr*>(&to), sizeof to), 0) << std::strerror(errno);
    const std::string ask = request("/who");
    ASSERT_EQ(::send(borrower.get(), ask.data(), ask.size(), MSG_NOSIGNAL), static_cast<ssize_t>(ask.size()));
    std::string answer;
    char buf[4096];
    for (ssize_t n; (n = ::recv(borrower.get(), buf, sizeof buf, 0)) > 0;)
      answer.append(buf, static_cast<std::size_t>(n));
    EXPECT_EQ(body_of(answer), "127.0.0.2") << answer;
  }
  EXPECT_TRUE(eventually([&] { return front.peers->size() == 0; }));

  // Large answers pass whole through the buffers.
  EXPECT_EQ(body_of(tls_request(port, "GET /len/3000000 HTTP/1.0\r\nHost: x\r\n\r\n")).size(), 3'000'000u);
}

TEST(TlsRelay, HalfClosedClientStillGetsItsAnswer) {
  Front front;
  // Its end of stream reaches the server either way: with close_notify, or a TCP half-close alone.
  for (const bool notify : {true, false}) {
    SCOPED_TRACE(notify ? "close_notify" : "no close_notify");
    TlsClient client(front.relay->port());
    ASSERT_TRUE(client.handshaken());
    ASSERT_TRUE(client.send("GET /len/100000 HTTP/1.0\r\nHost: x\r\n\r\n"));
    client.close_sending(notify);
    EXPECT_EQ(body_of(client.read_to_end()).size(), 100'000u);
  }
}

TEST(TlsRelay, HandshakeLimitCapAndGarbage) {
  TlsRelayOptions options;
  options.max_relays = 4;
  options.handshake_limit = std::chrono::milliseconds(300);
  Front front(options);
  const auto port = front.relay->port();

  // A silent client is dropped at the handshake limit; one that finished its handshake is not.
  TlsClient done(port);
  ASSERT_TRUE(done.handshaken());
  RawClient silent(port);
  ASSERT_TRUE(silent.connected());
  EXPECT_TRUE(silent.closed_within(std::chrono::seconds(20)));
  ASSERT_TRUE(done.send(request("/who")));
  EXPECT_EQ(body_of(done.read_to_end()), "127.0.0.1 127.0.0.1 -");

  // Plain HTTP and noise on the TLS port: closed, and the front goes on.
  for (std::string_view noise :
       {std::string_view("GET / HTTP/1.1\r\nHost: x\r\n\r\n"), std::string_view("\x16\x03\x01\xff\xff garbage")}) {
    RawClient raw(port);
    raw.send(noise);
    EXPECT_TRUE(raw.closed_within(std::chrono::seconds(20)));
  }
  EXPECT_EQ(body_of(tls_request(port, request("/who"))), "127.0.0.1 127.0.0.1 -");
}

// Silent connections prove nothing: they hold no relay, and at the cap of all handshakes a newcomer takes the
// place of the oldest of the address holding the most beyond its share, so a flood only drops its own.
TEST(TlsRelay, SilentConnectionsTakeOnlyTheirOwnAddressesHandshakes) {
  TlsRelayOptions options;
  options.max_relays = 3;
  options.max_handshakes = 4;
  options.max_handshakes_per_peer = 2;
  options.handshake_limit = std::chrono::minutes(5);  // only making room closes them here
  Front front(options);
  const auto port = front.relay->port();

  std::vector<std::unique_ptr<RawClient>> flood;
  for (int i = 0; i < 6; ++i) flood.push_back(std::make_unique<RawClient>(port, "127.0.0.1", "127.0.0.5"));
  // Below the cap all four went on; the two oldest made room for the two newest.
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(flood[i]->closed_within(std::chrono::seconds(20))) << i;
  EXPECT_TRUE(eventually([&] { return front.relay->handshaking() == 4; }));
  EXPECT_EQ(front.relay->active(), 0u);

  // The flood goes on while another address is served, time and again.
  std::atomic<bool> stop{false};
  std::atomic<int> opened{0};
  std::thread stranger([&] {
    while (!stop) {
      RawClient silent(port, "127.0.0.1", "127.0.0.5");
      ++opened;
    }
  });
  EXPECT_TRUE(eventually([&] { return opened > 20; }));  // the stranger is joined either way
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(body_of(tls_request(port, request("/who"), "127.0.0.2")), "127.0.0.1 127.0.0.2 -") << i;
  stop = true;
  stranger.join();

  // Four addresses fill the cap of all handshakes; a fifth takes the oldest one's place.
  flood.clear();
  ASSERT_TRUE(eventually([&] { return front.relay->handshaking() == 0; }));
  std::vector<std::unique_ptr<RawClient>> many;
  for (const char* from : {"127.0.1.1", "127.0.1.2", "127.0.1.3", "127.0.1.4"})
    many.push_back(std::make_unique<RawClient>(port, "127.0.0.1", from));
  ASSERT_TRUE(eventually([&] { return front.relay->handshaking() == 4; }));
  RawClient fifth(port, "127.0.0.1", "127.0.1.5");
  EXPECT_TRUE(many[0]->closed_within(std::chrono::seconds(20)));
  EXPECT_TRUE(eventually([&] { return front.relay->handshaking() == 4; }));
}

// A client that opens many connections at once (a page's images, a benchmark's workers) has them all go on
// while the front has room: its share only counts when others wait.
TEST(TlsRelay, ABurstFromOneAddressGoesOnBelowTheCap) {
  TlsRelayOptions options;
  options.handshake_limit = std::chrono::minutes(5);
  Front front(options);
  const auto port = front.relay->port();
  std::vector<std::unique_ptr<RawClient>> burst;
  for (std::size_t i = 0; i < 4 * options.max_handshakes_per_peer; ++i)
    burst.push_back(std::make_unique<RawClient>(port, "127.0.0.1", "127.0.0.9"));
  EXPECT_TRUE(eventually([&] { return front.relay->handshaking() == burst.size(); }));
  for (int i = 0; i < 3; ++i) {
    TlsClient client(port, "127.0.0.9");
    ASSERT_TRUE(client.send(request("/who")));
    EXPECT_EQ(body_of(client.read_to_end()), "127.0.0.1 127.0.0.9 -") << i;
  }
}

// The relay cap counts finished handshakes. At the cap a newcomer takes the place of the oldest relay of the
// network holding the most, when that holds more than its own; otherwise it is closed after its handshake.
TEST(TlsRelay, RelayCapCountsFinishedHandshakesAndSharesThem) {
  TlsRelayOptions options;
  options.max_relays = 3;
  options.idle_grace = std::chrono::hours(1);  // the silent relays here are never idle long enough to give way
  Front front(options);
  const auto port = front.relay->port();

  std::vector<std::unique_ptr<TlsClient>> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(std::make_unique<TlsClient>(port, "127.0.6.1"));
    ASSERT_TRUE(held.back()->handshaken());
    ASSERT_TRUE(eventually([&] { return front.relay->active() == held.size(); }));
  }
  {
    TlsClient greedy(port, "127.0.6.1");
    EXPECT_EQ(greedy.read_to_end(), "");  // its own network holds the most
  }
  // Another network is served in the place of the oldest of them.
  TlsClient other(port, "127.0.7.1");
  ASSERT_TRUE(other.handshaken());
  EXPECT_EQ(held[0]->read_to_end(), "");
  ASSERT_TRUE(other.send(request("/who")));
  EXPECT_EQ(body_of(other.read_to_end()), "127.0.0.1 127.0.7.1 -");
  ASSERT_TRUE(eventually([&] { return front.relay->active() == 2; }));

  // Two of .6 and one of .7: a third network takes the place of .6's oldest left.
  auto seven = std::make_unique<TlsClient>(port, "127.0.7.1");
  ASSERT_TRUE(seven->handshaken());
  ASSERT_TRUE(eventually([&] { return front.relay->active() == 3; }));
  {
    TlsClient third(port, "127.0.8.1");
    ASSERT_TRUE(third.send(request("/who")));
    EXPECT_EQ(body_of(third.read_to_end()), "127.0.0.1 127.0.8.1 -");
  }
  EXPECT_EQ(held[1]->read_to_end(), "");
  ASSERT_TRUE(held[2]->send(request("/who")));
  EXPECT_EQ(body_of(held[2]->read_to_end()), "127.0.0.1 127.0.6.1 -");
}

// Relays that finished a handshake and have sent nothing give way after the grace, whatever their network.
TEST(TlsRelay, IdleRelaysGiveWay) {
  TlsRelayOptions options;
  options.max_relays = 3;
  options.idle_grace = std::chrono::milliseconds(0);
  Front front(options);
  const auto port = front.relay->port();
  // Three silent relays, each of a network of its own: a fourth network's newcomer takes an idle one's place.
  std::vector<std::unique_ptr<TlsClient>> silent;
  for (const char* from : {"127.0.11.1", "127.0.12.1", "127.0.13.1"}) {
    silent.push_back(std::make_unique<TlsClient>(port, from));
    ASSERT_TRUE(silent.back()->handshaken());
  }
  ASSERT_TRUE(eventually([&] { return front.relay->active() == 3; }));
  TlsClient newcomer(port, "127.0.14.1");
  ASSERT_TRUE(newcomer.send(request("/who")));
  EXPECT_EQ(body_of(newcomer.read_to_end()), "127.0.0.1 127.0.14.1 -");
}

// A trusted device's relay gives way to none: strangers of its own network go first, and a trusted newcomer
// gets in wherever the strangers are.
TEST(TlsRelay, StrangersRelaysGiveWayTrustedOnesNever) {
  const auto trusted_id = make_test_identity("trusted");
  const std::string trusted_fp = sha256_hex(trusted_id.cert_der);
  TlsRelayOptions options;
  options.max_relays = 3;
  options.idle_grace = std::chrono::hours(1);  // only the shares and the trust decide here
  options.trusted = [&](const std::string& fp) { return fp == trusted_fp; };
  Front front(options);
  const auto port = front.relay->port();
  auto speaking = [&](const char* from, const TlsClientIdentity* id = nullptr) {
    auto c = id ? std::make_unique<TlsClient>(port, from, *id) : std::make_unique<TlsClient>(port, from);
    EXPECT_TRUE(c->handshaken());
    EXPECT_TRUE(c->send("GET /who HTTP/1.1\r\nHost: x\r\n"));  // a head begun, not ended
    return c;
  };
  auto served = [&](const char* from) {
    TlsClient c(port, from);
    return c.send(request("/who")) && body_of(c.read_to_end()).starts_with("127.0.0.1 ");
  };

  // The trusted device and two strangers of its network: a stranger of another network takes a stranger's
  // place, never the trusted one's.
  auto trusted = speaking("127.0.5.1", &trusted_id);
  auto first = speaking("127.0.5.2");
  auto second = speaking("127.0.5.3");
  ASSERT_TRUE(eventually([&] { return front.relay->active() == 3; }));
  EXPECT_TRUE(served("127.0.6.1"));
  EXPECT_EQ(first->read_to_end(), "");  // the oldest stranger of the network holding the most
  ASSERT_TRUE(trusted->send("Connection: close\r\n\r\n"));
  EXPECT_EQ(body_of(trusted->read_to_end()), "127.0.0.1 127.0.5.1 " + trusted_fp);
  trusted.reset();

  // Strangers of three networks fill the cap, each speaking: a trusted newcomer still gets in.
  auto a = speaking("127.0.7.1"), b = speaking("127.0.8.1"), c = speaking("127.0.9.1");
  ASSERT_TRUE(eventually([&] { return front.relay->active() == 3; }));
  TlsClient late(port, "127.0.10.1", trusted_id);
  ASSERT_TRUE(late.send(request("/who")));
  EXPECT_EQ(body_of(late.read_to_end()), "127.0.0.1 127.0.10.1 " + trusted_fp);
}

// The certificate with its serial changed after signing, as one edited to steer its fingerprint is: the key
// still matches it, the signature no longer covers it.
TlsClientIdentity edited(TlsClientIdentity id) {
  const auto serial = id.cert_der.find(std::string_view("\x02\x01\x07", 3));  // make_test_identity's serial
  EXPECT_NE(serial, std::string::npos);
  if (serial != std::string::npos) id.cert_der[serial + 2] = '\x08';
  return id;
}

// A client certificate not signed by its own key is refused at the handshake, however often it is tried,
// while a real one goes on being named; and a pinned server certificate must be signed by its own key too.
TEST(TlsRelay, ACertificateMustBeSignedByItsOwnKey) {
  Front front;
  const auto port = front.relay->port();
  const auto client_id = make_test_identity("client");
  const auto forged = edited(make_test_identity("stranger"));
  std::atomic<bool> stop{false}, let_in{false};
  std::atomic<int> tries{0};
  std::thread stranger([&] {
    while (!stop && tries < 200) {
      TlsClient c(port, "127.0.0.4", forged);
      if (c.handshaken() && c.send(request("/who")) && !c.read_to_end().empty()) let_in = true;
      ++tries;
    }
  });
  EXPECT_TRUE(eventually([&] { return tries > 5; }));
  for (int i = 0; i < 3; ++i) {
    TlsClient proven(port, "127.0.0.3", client_id);
    ASSERT_TRUE(proven.handshaken());
    ASSERT_TRUE(proven.send(request("/who")));
    const std::string got = proven.read_to_end();
    EXPECT_NE(got.find("127.0.0.1 127.0.0.3 " + sha256_hex(client_id.cert_der)), std::string::npos) << got;
  }
  stop = true;
  stranger.join();
  EXPECT_FALSE(let_in);

  // The sending side: a server whose pinned certificate was edited is refused like one that doesn't match.
  for (bool forge : {false, true}) {
    const auto id = forge ? edited(make_test_identity("server")) : make_test_identity("server");
    Front server({}, id);
    FetchRequest r;
    r.url = "https://127.0.0.1:" + std::to_string(server.relay->port()) + "/len/2";
    r.pinned = PinnedTls{sha256_hex(id.cert_der), {}, {}};
    auto got = http_fetch(r);
    EXPECT_EQ(got.has_value(), !forge) << (got ? "answered" : got.error().detail);
    if (!got) {
      EXPECT_TRUE(got.error().tls_refused) << got.error().detail;
    }
  }
}

// A client that closes its connection and comes back resumes its TLS session: it is let in, and known by the
// certificate it proved the first time.
TEST(TlsRelay, AClientComingBackResumesItsSessionWithItsCertificate) {
  Front front;
  const auto client_id = make_test_identity("client");
  HttpSession session;
  for (int i = 0; i < 3; ++i) {
    FetchRequest r;
    r.url = "https://127.0.0.1:" + std::to_string(front.relay->port()) + "/who";
    r.headers.emplace_back("Connection", "close");
    r.pinned = PinnedTls{sha256_hex(front.server_id.cert_der), client_id.cert_der, client_id.key_der};
    auto got = http_fetch(r, nullptr, session.transport());
    ASSERT_TRUE(got) << i << ": " << got.error().detail;
    EXPECT_NE(got->body.find(" 127.0.0.1 " + sha256_hex(client_id.cert_der)), std::string::npos) << got->body;
  }
}

TEST(TlsRelay, StartFailuresAndStop) {
  auto peers = std::make_shared<RelayPeers>();
  const auto id = make_test_identity();
  const struct {
    std::string cert, key, error;
  } cases[] = {
      {"not a certificate", id.key_der, "the certificate can't be loaded"},
      {id.cert_der, "not a key", "the private key can't be loaded"},
      {id.cert_der, make_test_identity().key_der, "the private key doesn't match the certificate"},
  };
  for (const auto& c : cases) {
    TlsRelayOptions options;
    options.cert_der = c.cert;
    options.key_der = c.key;
    auto started = TlsRelay::start(options, peers);
    ASSERT_FALSE(started);
    EXPECT_TRUE(started.error().starts_with(c.error)) << started.error();
  }

  // A held port falls back to a free one; stop closes the listener and every relayed connection.
  Front first;
  TlsRelayOptions same;
  same.port = first.relay->port();
  Front second(same);
  EXPECT_NE(second.relay->port(), first.relay->port());
  TlsClient open(first.relay->port());
  ASSERT_TRUE(open.handshaken());
  const auto port = first.relay->port();
  first.relay->stop();
  EXPECT_FALSE(RawClient(port).connected());
  EXPECT_EQ(open.read_to_end(), "");
}

}  // namespace
}  // namespace pln
