// The HTTP server's caps against raw clients: the request slots and each peer's share, file bodies for
// slow readers, bodies read early, relayed peers, the connection caps and running out of descriptors.
#include "net/http_server.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "core/testing/eventually.hpp"
#include "net/address_group.hpp"
#include "net/testing/raw_http.hpp"
#include "net/tests/sample_server.hpp"

namespace pln {
namespace {

using testing::get_request;
using testing::Latch;
using testing::open_descriptors;
using testing::raw_request;
using testing::RawClient;
using testing::start;

// Four peers (loopback addresses), each within its share of half the slots.
const char* const kPeers[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};

// Takes all 64 request slots with requests the latch holds; the next request (to "/quick") is refused at once.
std::vector<RawClient> fill_every_slot(std::uint16_t port, Latch& latch) {
  std::vector<RawClient> held;
  for (int i = 0; i < 64; ++i) {
    held.emplace_back(port, "127.0.0.1", kPeers[i % 4]);
    held.back().send(get_request("/hold", 0));
  }
  latch.wait_inside(64);
  auto busy = raw_request(port, get_request("/quick", 0));
  EXPECT_EQ(busy.status, 503);
  EXPECT_EQ(busy.body, "Server busy");
  return held;
}

TEST(HttpServer, SixtyFifthRequestGetsBusyAtOnce) {
  Latch latch;
  auto server = start({}, [&](HttpRequest& req) {
    if (req.target() == "/hold") return latch.hold();
    return http_text(200, "quick");
  });
  std::vector<RawClient> held = fill_every_slot(server->port(), latch);
  latch.release(1);
  int finished = 0;
  for (auto& c : held)
    if (c.read_answer(false, std::chrono::milliseconds(50)).status == 200) ++finished;
  // One slot is free again: the next request is served.
  auto served = raw_request(server->port(), get_request("/quick", 0));
  EXPECT_EQ(served.body, "quick");
  latch.release(64);
  for (auto& c : held) c.read_answer();
  EXPECT_LE(finished, 1);
}

TEST(HttpServer, FileBodiesWaitForSlowReadersWithinTheTimeOut) {
  // Larger than what the loopback socket buffers hold, so that the server must wait for the reader.
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("pln-http-file-" + std::to_string(::getpid()));
  std::string bytes(32u << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  std::ofstream(path, std::ios::binary) << bytes;
  auto serve_file = [&](HttpRequest& req) {
    const std::uint64_t from = req.target() == "/part" ? 5 : 0;
    HttpResponse r;
    r.body = HttpFileBody{UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), from, bytes.size() - from};
    return r;
  };
  // Readers that keep reading are never dropped, however slowly a loaded machine runs them.
  HttpServerOptions options;
  options.io_timeout = std::chrono::seconds(20);
  auto server = start(options, serve_file);
  {
    RawClient client(server->port());
    client.send(get_request("/all", 0));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto a = client.read_answer();
    EXPECT_TRUE(a.chunked);
    EXPECT_TRUE(a.body == bytes);
  }
  {
    RawClient client(server->port());
    client.send("GET /part HTTP/1.1\r\nHost: x\r\nTE: identity\r\nConnection: close\r\n\r\n");
    auto a = client.read_answer();
    EXPECT_FALSE(a.chunked);
    EXPECT_TRUE(a.body == bytes.substr(5));
  }
  // A reader that stops reading a file holds no request slot: with one slot, the next request is served.
  options.max_in_flight = 1;
  auto one_slot = start(options, serve_file);
  RawClient stalled(one_slot->port());
  stalled.send(get_request("/all", 0));
  // The answer has begun (and given back its slot); the reader stops there.
  EXPECT_EQ(stalled.read_status(), 200);
  auto next = raw_request(one_slot->port(), get_request("/part", 0));
  EXPECT_EQ(next.status, 200);
  EXPECT_TRUE(next.body == bytes.substr(5));
  std::filesystem::remove(path);
}

TEST(HttpServer, QuickAnswersNeitherSkipTheCapNorTakeBodies) {
  Latch latch;
  auto handler = [&](HttpRequest& req) {
    if (req.target() == "/hold") return latch.hold();
    auto body = req.read_body();
    return http_text(200, "handler " + body.value_or("failed"));
  };
  auto handle = [&](HttpRequest& req, std::string_view) { return handler(req); };
  auto server =
      start({}, handler,
            {{.path = "/quick",
              .handle = handle,
              .quick = [](HttpRequest&, std::string_view) -> HttpQuickAnswer { return http_text(200, "at once"); }},
             {.path = "/throw", .handle = handle, .quick = [](HttpRequest&, std::string_view) -> HttpQuickAnswer {
                throw std::runtime_error("broken");
              }}});
  RawClient client(server->port());
  client.send(
      "GET /quick HTTP/1.1\r\nHost: x\r\n\r\n"
      "GET /other HTTP/1.1\r\nHost: x\r\n\r\n"
      "POST /quick HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc"
      "GET /throw HTTP/1.1\r\nHost: x\r\n\r\n"
      "GET /quick HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(client.read_answer().body, "at once");
  EXPECT_EQ(client.read_answer().body, "handler ");
  // With a body the request goes to the handler, which alone may read it.
  EXPECT_EQ(client.read_answer().body, "handler abc");
  EXPECT_EQ(client.read_answer().status, 500);
  EXPECT_EQ(client.read_answer().body, "at once");

  std::vector<RawClient> held = fill_every_slot(server->port(), latch);
  latch.release(64);
  for (auto& c : held) EXPECT_EQ(c.read_answer().body, "done");
  EXPECT_EQ(raw_request(server->port(), get_request("/quick", 0)).body, "at once");
}

TEST(HttpServer, ThreadThatCannotStartFreesItsSlot) {
  // At the real cap of 64: had the refused request kept its slot, only 63 would fit afterwards.
  Latch latch;
  std::atomic<bool> refuse{true};
  HttpServerOptions options;
  options.run = [&](std::function<void()> job) {
    if (refuse.exchange(false))
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    std::thread(std::move(job)).detach();
  };
  auto server = start(options, [&](HttpRequest& req) {
    if (req.target() == "/hold") return latch.hold();
    return http_text(200, "quick");
  });
  auto refused = raw_request(server->port(), get_request("/quick", 0));
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.body, "Server busy");
  std::vector<RawClient> held;
  for (int i = 0; i < 64; ++i) {
    held.emplace_back(server->port(), "127.0.0.1", kPeers[i % 4]);
    held.back().send(get_request("/hold", 0));
  }
  latch.wait_inside(64);
  EXPECT_EQ(raw_request(server->port(), get_request("/quick", 0)).status, 503);
  latch.release(64);
  for (auto& c : held) EXPECT_EQ(c.read_answer().body, "done");
  EXPECT_EQ(raw_request(server->port(), get_request("/quick", 0)).body, "quick");
}

TEST(HttpServer, OnePeerHoldsAtMostItsShareOfTheSlots) {
  Latch latch;
  HttpServerOptions options;
  options.max_in_flight = 4;
  auto server = start(options, [&](HttpRequest& req) {
    if (req.target() == "/hold") return latch.hold();
    return http_text(200, "served");
  });
  std::vector<RawClient> held;
  for (int i = 0; i < 2; ++i) {
    held.emplace_back(server->port(), "127.0.0.1", "127.0.0.2");
    held.back().send(get_request("/hold", 0));
  }
  latch.wait_inside(2);
  RawClient greedy(server->port(), "127.0.0.1", "127.0.0.2");
  greedy.send(get_request("/x", 0));
  auto refused = greedy.read_answer();
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.body, "Server busy");
  RawClient other(server->port(), "127.0.0.1", "127.0.0.3");
  other.send(get_request("/x", 0));
  EXPECT_EQ(other.read_answer().body, "served");
  latch.release(2);
  for (auto& c : held) EXPECT_EQ(c.read_answer().body, "done");
}

// Bodies dripped slowly from the owner's own address hold no slot: the same address goes on being served,
// and each dripped body reaches its handler whole once it has all come.
TEST(HttpServer, DrippedBodiesHoldNoSlot) {
  HttpServerOptions options;
  options.max_in_flight = 2;
  options.io_timeout = std::chrono::minutes(10);  // only a hang waits it out
  // An answer's slot is given back once its write is done, on its connection's event thread; with one such
  // thread that comes before the next connection's head is read, so the one slot this address has is free.
  options.event_threads = 1;
  auto server = start(options);
  const auto port = server->port();
  const std::string head = "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n";
  std::vector<RawClient> drips;
  for (int i = 0; i < 10; ++i) {
    drips.emplace_back(port);
    drips.back().send(head + std::string(10, 'a'));
  }
  std::atomic<bool> stop{false};
  std::atomic<int> opened{0};
  // Bounded under the address's connection cap (256, with the drips): at the cap the server makes room by
  // closing this address's connections that have sent no head yet, the requests' own among them.
  std::thread stranger([&] {
    while (!stop && opened < 200) {
      RawClient more(port);
      more.send(head + "b");
      ++opened;
    }
  });
  EXPECT_TRUE(testing::eventually([&] { return opened > 20; }));  // the stranger is joined either way
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(raw_request(port, get_request("/len/3", 0)).body, "xxx") << i;
    auto posted = raw_request(port, "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello");
    EXPECT_EQ(posted.body, "hello") << i;
  }
  stop = true;
  stranger.join();
  drips[0].send(std::string(90, 'c'));
  EXPECT_EQ(drips[0].read_answer().body, std::string(10, 'a') + std::string(90, 'c'));
}

// Bodies read early stay within the budget, a quarter of it for one peer; past it a body is read by its
// handler as before.
TEST(HttpServer, EarlyBodiesStayWithinTheirBudget) {
  HttpServerOptions options;
  options.max_in_flight = 1;
  options.early_budget = 400;  // 100 for one peer
  options.io_timeout = std::chrono::minutes(10);
  options.event_threads = 1;  // the two heads of one peer are taken in the order they came
  auto server = start(options);
  const auto port = server->port();
  RawClient early(port, "127.0.0.1", "127.0.0.2");
  early.send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n" + std::string(10, 'a'));
  // Past its peer's share: this one takes the only slot while its body comes.
  RawClient late(port, "127.0.0.1", "127.0.0.2");
  late.send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n12345");
  ASSERT_TRUE(testing::eventually([&] { return raw_request(port, get_request("/len/1", 0), false).status == 503; }));
  late.send("67890");
  EXPECT_EQ(late.read_answer().body, "1234567890");
  EXPECT_EQ(raw_request(port, get_request("/len/1", 0)).body, "x");
  early.send(std::string(90, 'b'));
  EXPECT_EQ(early.read_answer().body, std::string(10, 'a') + std::string(90, 'b'));

  // Early only: a body counts by what has arrived of it, not by the length its head states; past the budget
  // it is turned away at once, and so is one of no stated length; one past the early size goes to its
  // handler as before.
  options.early_only = true;
  options.early_body = 200;
  options.max_body = 1000;
  auto strict = start(options);
  auto ten_bytes = [&] {
    RawClient client(strict->port(), "127.0.0.1", "127.0.0.2");
    client.send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n0123456789");
    return client.read_answer().status;
  };
  RawClient held(strict->port(), "127.0.0.1", "127.0.0.2");
  held.send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n");
  EXPECT_EQ(ten_bytes(), 200);  // a head alone holds nothing
  held.send(std::string(95, 'd'));
  ASSERT_TRUE(testing::eventually([&] { return ten_bytes() == 503; }));  // 95 of the peer's 100 have come
  const struct {
    std::string request;
    int status;
  } cases[] = {
      {"POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n0123456789", 503},
      {"POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", 411},
      {"POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 300\r\n\r\n" + std::string(300, 'c'), 200},
  };
  // The held body's reservation is made on the one event thread before the next connection's head is read.
  for (const auto& c : cases) {
    RawClient client(strict->port(), "127.0.0.1", "127.0.0.2");
    client.send(c.request);
    EXPECT_EQ(client.read_answer().status, c.status) << c.request;
  }
  held.send(std::string(5, 'd'));
  EXPECT_EQ(held.read_answer().body, std::string(100, 'd'));
}

TEST(AddressGroup, OneShareForEachNetwork) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"192.168.1.20", "192.168.1.0/24"},
      {"192.168.1.254", "192.168.1.0/24"},
      {"192.168.2.20", "192.168.2.0/24"},
      {"::ffff:10.0.0.7", "10.0.0.0/24"},
      {"fe80::1:2:3:4", "fe80::/64"},
      {"2001:db8:1:2:aaaa::1", "2001:db8:1:2::/64"},
      {"the one behind", "the one behind"},  // a relayed client's key
      {"", ""},
  };
  for (const auto& [address, group] : cases) EXPECT_EQ(address_group(address), group) << address;
}

// A relayed connection counts under the address it relays: it shares that address's slots.
TEST(HttpServer, RelayedConnectionsCountUnderTheirClient) {
  Latch latch;
  HttpServerOptions options;
  options.max_in_flight = 4;
  options.max_in_flight_per_peer = 1;
  options.peer_of = [](const std::string& ip, std::uint16_t) -> std::optional<std::string> {
    if (ip == "127.0.0.3" || ip == "127.0.0.4") return "the one behind";
    return std::nullopt;
  };
  auto server = start(options, [&](HttpRequest& req) {
    if (req.target() == "/hold") return latch.hold();
    return http_text(200, "served");
  });
  RawClient held(server->port(), "127.0.0.1", "127.0.0.3");
  held.send(get_request("/hold", 0));
  latch.wait_inside(1);
  RawClient same(server->port(), "127.0.0.1", "127.0.0.4");
  same.send(get_request("/x", 0));
  EXPECT_EQ(same.read_answer().status, 503);
  RawClient other(server->port(), "127.0.0.1", "127.0.0.5");
  other.send(get_request("/x", 0));
  EXPECT_EQ(other.read_answer().body, "served");
  latch.release(1);
  EXPECT_EQ(held.read_answer().body, "done");
}

TEST(HttpServer, ConnectionCapsCloseTheLongestWaitingToMakeRoom) {
  Latch latch;
  HttpServerOptions options;
  options.max_connections = 6;
  options.max_connections_per_peer = 3;
  auto handler = [&](HttpRequest& req) {
    if (req.target() == "/hold") return latch.hold();
    return http_text(200, "served");
  };
  // A peer is another loopback address; the listening socket hands connections over in the order made.
  auto idle_from = [](std::uint16_t port, const char* source, int n) {
    std::vector<RawClient> idle;
    for (int i = 0; i < n; ++i) idle.emplace_back(port, "127.0.0.1", source);
    return idle;
  };
  auto served_from = [](std::uint16_t port, const char* source) {
    RawClient c(port, "127.0.0.1", source);
    c.send(get_request("/x", 0));
    return c.read_answer().body == "served";
  };
  {  // a peer at its cap: its own oldest idle connection makes room, and no other
    auto server = start(options, handler);
    auto mine = idle_from(server->port(), "127.0.0.2", 3);
    auto other = idle_from(server->port(), "127.0.0.3", 1);
    EXPECT_TRUE(served_from(server->port(), "127.0.0.2"));
    EXPECT_TRUE(mine[0].closed_within(std::chrono::seconds(10)));
    EXPECT_FALSE(mine[1].closed_within(std::chrono::milliseconds(100)));
    EXPECT_FALSE(other[0].closed_within(std::chrono::milliseconds(100)));
  }
  {  // the server at its cap: the oldest idle connection of any peer makes room
    auto server = start(options, handler);
    auto first = idle_from(server->port(), "127.0.0.2", 3);
    auto second = idle_from(server->port(), "127.0.0.3", 3);
    EXPECT_TRUE(served_from(server->port(), "127.0.0.4"));
    EXPECT_TRUE(first[0].closed_within(std::chrono::seconds(10)));
    EXPECT_FALSE(second[0].closed_within(std::chrono::milliseconds(100)));
  }
  {  // connections whose requests are being answered are never closed for room: the newcomer is
    auto server = start(options, handler);
    std::vector<RawClient> held = idle_from(server->port(), "127.0.0.2", 3);
    for (auto& c : held) c.send(get_request("/hold", 0));
    latch.wait_inside(3);
    RawClient late(server->port(), "127.0.0.1", "127.0.0.2");
    late.send(get_request("/x", 0));
    EXPECT_EQ(late.read_answer().status, 0);
    EXPECT_TRUE(late.closed_within(std::chrono::seconds(10)));
    EXPECT_TRUE(served_from(server->port(), "127.0.0.3"));
    latch.release(3);
    for (auto& c : held) EXPECT_EQ(c.read_answer().body, "done");
  }
}

TEST(HttpServer, AcceptGoesOnAfterRunningOutOfDescriptors) {
  auto server = start();
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  rlimit low = old;
  low.rlim_cur = open_descriptors() + 32;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<UniqueFd> hog;
  while (true) {
    UniqueFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!fd) break;
    hog.push_back(std::move(fd));
  }
  hog.pop_back();  // one left for the client's socket; none for the server to accept it with
  RawClient client(server->port());
  ASSERT_TRUE(client.connected());
  client.send(get_request("/len/2", 0));
  // Meanwhile the server's accepts fail. A descriptor that an earlier test's server frees while it winds
  // down may let one through: the request is then simply served.
  auto answer = client.read_answer(false, std::chrono::milliseconds(300));
  hog.clear();
  ::setrlimit(RLIMIT_NOFILE, &old);
  if (answer.status == 0) answer = client.read_answer();
  EXPECT_EQ(answer.body, "xx");
  EXPECT_TRUE(server->listening());
  EXPECT_EQ(raw_request(server->port(), get_request("/len/3", 0)).body, "xxx");
}

}  // namespace
}  // namespace pln
