// The HTTP server layer against raw clients: framing, limits, slow and hostile peers, the request cap.
#include "net/http_server.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "core/testing/eventually.hpp"
#include "net/http_upgrade.hpp"
#include "net/testing/raw_http.hpp"

namespace pln {
namespace {

using testing::get_request;
using testing::open_descriptors;
using testing::raw_request;
using testing::RawClient;

// /len/N answers N bytes; /echo answers the request body; /file answers the bytes of a file span.
HttpResponse sample_handler(HttpRequest& req) {
  std::string_view target = req.target();
  if (target.starts_with("/len/")) {
    HttpResponse r = http_text(200, std::string(std::stoul(std::string(target.substr(5))), 'x'));
    return r;
  }
  if (target == "/echo") {
    auto body = req.read_body();
    return body ? http_text(200, *body) : http_text(400, "bad body");
  }
  if (target == "/stream") {  // the body read in parts of at most 1000 bytes
    std::string body;
    char part[1000];
    for (;;) {
      auto n = req.read_body_part(part);
      if (!n) return http_text(400, n.error());
      if (*n == 0) return http_text(200, body);
      body.append(part, *n);
    }
  }
  return http_text(404, "Not found");
}

std::unique_ptr<HttpServer> start(HttpServerOptions options = {}, HttpHandler handler = sample_handler,
                                  std::vector<HttpRoute> rows = {}) {
  auto server =
      HttpServer::start(std::move(options), HttpRoutes{.rows = std::move(rows), .otherwise = std::move(handler)});
  EXPECT_TRUE(server) << server.error();
  return std::move(*server);
}

TEST(HttpServer, FramesBodiesByLengthVersionAndTe) {
  auto server = start();
  struct Case {
    std::string request;
    bool head;
    bool chunked;
    std::size_t body;
  } cases[] = {
      {"GET /len/32767 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", false, false, 32767},
      {"GET /len/32768 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", false, true, 32768},
      {"GET /len/0 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", false, false, 0},
      {"GET /len/40000 HTTP/1.0\r\n\r\n", false, false, 40000},
      {"GET /len/40000 HTTP/1.1\r\nTE: identity\r\nConnection: close\r\n\r\n", false, false, 40000},
      {"GET /len/10 HTTP/1.1\r\nTE: identity;q=0.5, chunked\r\nConnection: close\r\n\r\n", false, true, 10},
      {"GET /len/40000 HTTP/1.1\r\nTE: chunked;q=0, trailers\r\nConnection: close\r\n\r\n", false, true, 40000},
      {"HEAD /len/40000 HTTP/1.1\r\nConnection: close\r\n\r\n", true, true, 0},
      {"HEAD /len/10 HTTP/1.1\r\nConnection: close\r\n\r\n", true, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    RawClient client(server->port());
    client.send(c.request);
    auto a = client.read_answer(c.head);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.chunked, c.chunked);
    EXPECT_EQ(a.headers.count("content-length") == 1, !c.chunked);
    EXPECT_EQ(a.body.size(), c.body);
    EXPECT_TRUE(a.headers.count("date"));
    // Nothing follows a HEAD answer: the server closes right after its head.
    if (c.head) {
      EXPECT_TRUE(client.closed_within(std::chrono::seconds(5)));
    }
  }
}

TEST(HttpServer, KeepsConnectionsAliveAndPipelines) {
  auto server = start();
  RawClient client(server->port());
  client.send("GET /len/3 HTTP/1.1\r\nHost: x\r\n\r\nGET /len/4 HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(client.read_answer().body, "xxx");
  EXPECT_EQ(client.read_answer().body, "xxxx");
  client.send("GET /len/5 HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(client.read_answer().body, "xxxxx");
}

TEST(HttpServer, RefusesHostileHeads) {
  auto server = start();
  std::string big_head = "GET /len/1 HTTP/1.1\r\nHost: x\r\n";
  for (int i = 0; i < 20; ++i) big_head += "X-Filler-" + std::to_string(i) + ": " + std::string(1000, 'a') + "\r\n";
  big_head += "\r\n";
  struct Case {
    std::string request;
    int status;
  } cases[] = {
      {big_head, 431},
      {"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03 garbage\r\n\r\n", 400},
      {"GET /len/1 HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\nabc", 400},
      {"GET /len/1 HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\nabc", 400},
      {"GET /len/1 HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\nContent-Length: 3\r\n\r\nabc", 400},
      {"GET /len/1 HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.substr(0, 80));
    RawClient client(server->port());
    client.send(c.request);
    auto a = client.read_answer();
    EXPECT_EQ(a.status, c.status);
    EXPECT_TRUE(client.closed_within(std::chrono::seconds(5)));
    // The server goes on serving.
    EXPECT_EQ(raw_request(server->port(), get_request("/len/2", 0)).body, "xx");
  }
}

TEST(HttpServer, ReadsBodiesOnlyWhenAskedAndWithinTheLimit) {
  HttpServerOptions options;
  options.max_body = 1000;
  auto server = start(options);
  {
    RawClient client(server->port());
    client.send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello");
    EXPECT_EQ(client.read_answer().body, "hello");
    client.send("POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n");
    EXPECT_EQ(client.read_answer().body, "abc");
  }
  {  // a body too large for a route that reads it: refused, and the connection ends
    RawClient client(server->port());
    client.send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 2000\r\n\r\n" + std::string(2000, 'b'));
    auto a = client.read_answer();
    EXPECT_EQ(a.status, 400);
    EXPECT_TRUE(client.closed_within(std::chrono::seconds(5)));
  }
  {  // an unread body within the limit is skipped; the next request on the connection is served
    RawClient client(server->port());
    client.send("POST /len/1 HTTP/1.1\r\nHost: x\r\nContent-Length: 900\r\n\r\n" + std::string(900, 'b') +
                "GET /len/2 HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(client.read_answer().body, "x");
    EXPECT_EQ(client.read_answer().body, "xx");
  }
  {  // an unread body past the limit closes the connection
    RawClient client(server->port());
    client.send("POST /len/1 HTTP/1.1\r\nHost: x\r\nContent-Length: 5000\r\n\r\n" + std::string(5000, 'b'));
    EXPECT_EQ(client.read_answer().body, "x");
    EXPECT_TRUE(client.closed_within(std::chrono::seconds(5)));
  }
}

TEST(HttpServer, StreamedBodiesArriveWholeAndInOrder) {
  auto server = start();
  std::string pattern;
  for (int i = 0; i < 5000; ++i) pattern += static_cast<char>('a' + (i * 7) % 26);
  std::string chunked;
  for (std::size_t at = 0; at < pattern.size(); at += 37) {
    const auto piece = pattern.substr(at, 37);
    chunked += fmt::format("{:x}\r\n{}\r\n", piece.size(), piece);
  }
  const std::string head = "POST /stream HTTP/1.1\r\nHost: x\r\n";
  const struct {
    const char* name;
    std::vector<std::string> writes;
  } cases[] = {
      {"a length, all at once", {head + "Content-Length: 5000\r\n\r\n" + pattern}},
      {"a length, in three writes",
       {head + "Content-Length: 5000\r\n\r\n" + pattern.substr(0, 10), pattern.substr(10, 2500), pattern.substr(2510)}},
      {"many small chunks, all at once", {head + "Transfer-Encoding: chunked\r\n\r\n" + chunked + "0\r\n\r\n"}},
  };
  for (const auto& c : cases) {
    RawClient client(server->port());
    for (const auto& w : c.writes) client.send(w);
    auto answer = client.read_answer();
    EXPECT_EQ(answer.status, 200) << c.name;
    EXPECT_EQ(answer.body, pattern) << c.name;
  }
}

TEST(HttpServer, SlowClientsHoldNoRequestThread) {
  HttpServerOptions options;
  options.head_timeout = std::chrono::milliseconds(1500);
  options.idle_timeout = std::chrono::milliseconds(1500);
  auto server = start(options);
  std::size_t before = open_descriptors();
  std::vector<RawClient> slow;
  for (int i = 0; i < 200; ++i) {
    slow.emplace_back(server->port());
    slow.back().send("GET /len/1 HTTP/1.1\r\nHost: x\r\nX-Half: ");
  }
  auto a = raw_request(server->port(), get_request("/len/7", 0));
  EXPECT_EQ(a.body, "xxxxxxx");
  // Heads that never finish, and idle kept-alive connections, are closed after their time-outs.
  RawClient idle(server->port());
  idle.send("GET /len/1 HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(idle.read_answer().status, 200);
  for (auto& c : slow) EXPECT_TRUE(c.closed_within(std::chrono::seconds(10)));
  EXPECT_TRUE(idle.closed_within(std::chrono::seconds(10)));
  slow.clear();
  idle = RawClient(0);
  // The server lets go of its side as its event threads come round; the deadline only catches a leak.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (open_descriptors() > before + 1 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_LE(open_descriptors(), before + 1);
}

// A handler held until released, counting the requests that reached it.
struct Latch {
  std::mutex m;
  std::condition_variable cv;
  int inside = 0;
  int released = 0;

  HttpResponse hold() {
    std::unique_lock l(m);
    ++inside;
    cv.notify_all();
    cv.wait(l, [&] { return released > 0; });
    --released;
    --inside;
    return http_text(200, "done");
  }
  void wait_inside(int n) {
    std::unique_lock l(m);
    cv.wait(l, [&] { return inside >= n; });
  }
  void release(int n) {
    std::lock_guard l(m);
    released += n;
    cv.notify_all();
  }
};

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
  std::thread stranger([&] {
    while (!stop) {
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

  // Early only: past the budget a body is turned away at once, and so is one of no stated length; one past
  // the early size goes to its handler as before.
  options.early_only = true;
  options.early_body = 200;
  options.max_body = 1000;
  auto strict = start(options);
  RawClient held(strict->port(), "127.0.0.1", "127.0.0.2");
  held.send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n");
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
  held.send(std::string(100, 'd'));
  EXPECT_EQ(held.read_answer().body, std::string(100, 'd'));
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

TEST(HttpServer, StopWaitsForTheRequestsStillRunning) {
  Latch latch;
  std::atomic<bool> finished{false};
  auto server = start({}, [&](HttpRequest&) {
    HttpResponse r = latch.hold();
    finished = true;
    return r;
  });
  RawClient client(server->port());
  client.send(get_request("/hold", 0));
  latch.wait_inside(1);
  std::thread stopper([&] { server->stop(); });
  latch.release(1);
  stopper.join();
  // No handler of a stopped server runs on: whatever it refers to may go now.
  EXPECT_TRUE(finished);
}

// What one server's handlers touch; a call seen once `stopped` is set came after stop() returned.
struct StopProbe {
  std::mutex m;
  std::condition_variable cv;
  int calls = 0;
  std::atomic<bool> stopped{false};
  std::atomic<int> late{0};

  void touch() {
    if (stopped) ++late;
    std::lock_guard l(m);
    ++calls;
    cv.notify_all();
  }
  bool wait_calls(int n) {
    std::unique_lock l(m);
    return cv.wait_for(l, std::chrono::seconds(30), [&] { return calls >= n; });
  }
};

TEST(HttpServer, NoHandlerRunsAfterStopReturns) {
  // Pipelined quick requests keep heads completed and queued on both event threads, and file answers keep
  // their progress callbacks coming, at the moment stop is called.
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("pln-http-stop-" + std::to_string(::getpid()));
  std::ofstream(path, std::ios::binary) << std::string(4u << 20, 'f');
  std::vector<std::unique_ptr<StopProbe>> probes;  // kept to the end, so a late call is counted, not a crash
  for (int round = 0; round < 100; ++round) {
    auto& probe = *probes.emplace_back(std::make_unique<StopProbe>());
    HttpServerOptions options;
    options.event_threads = 2;
    HttpRoute quick{.method = "GET",
                    .path = "/q",
                    .handle =
                        [&probe](HttpRequest&, std::string_view) {
                          probe.touch();
                          return http_text(200, "q");
                        },
                    .quick = [&probe](HttpRequest&, std::string_view) -> HttpQuickAnswer {
                      probe.touch();
                      return http_text(200, "q");
                    }};
    HttpRoute file{.method = "GET", .path = "/file", .handle = [&probe, &path](HttpRequest&, std::string_view) {
                     HttpResponse r;
                     r.body = HttpFileBody{UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), 0, 4u << 20,
                                           [&probe](std::uint64_t) {
                                             probe.touch();
                                             return true;
                                           }};
                     return r;
                   }};
    auto server = start(options, sample_handler, {quick, file});
    std::string pipelined;
    for (int i = 0; i < 64; ++i) pipelined += "GET /q HTTP/1.1\r\nHost: x\r\n\r\n";
    std::vector<RawClient> clients;
    for (int i = 0; i < 8; ++i) {
      clients.emplace_back(server->port());
      clients.back().send(i % 4 == 3 ? std::string("GET /file HTTP/1.1\r\nHost: x\r\n\r\n") + pipelined : pipelined);
    }
    ASSERT_TRUE(probe.wait_calls(16));
    server->stop();
    probe.stopped = true;
    server.reset();
  }
  int late = 0;
  for (auto& p : probes) late += p->late;
  EXPECT_EQ(late, 0);
  std::filesystem::remove(path);
}

// A handed-over socket kept waiting for reads, as a WebSocket session keeps it.
class WaitingSession : public HttpUpgraded, public std::enable_shared_from_this<WaitingSession> {
 public:
  explicit WaitingSession(boost::asio::ip::tcp::socket socket, StopProbe& probe)
      : socket_(std::move(socket)), probe_(probe) {}
  void start() {
    socket_.async_read_some(boost::asio::buffer(buffer_),
                            [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                              if (!ec) return self->start();
                              self->ended = true;
                            });
    probe_.touch();
  }
  void close() override { socket_.close(); }
  std::atomic<bool> ended{false};

 private:
  boost::asio::ip::tcp::socket socket_;
  char buffer_[64];
  StopProbe& probe_;
};

TEST(HttpServer, StopClosesUpgradedSocketsAndWaitsForTheirEnd) {
  StopProbe probe;
  std::vector<std::shared_ptr<WaitingSession>> sessions;
  std::mutex m;
  auto upgrade = [&](HttpRequest&) {
    HttpResponse res;
    res.upgrade = [&](HttpUpgrade& up) {
      auto session = std::make_shared<WaitingSession>(std::move(up.socket), probe);
      {
        std::lock_guard l(m);
        sessions.push_back(session);
      }
      up.session = session;
      session->start();
    };
    return res;
  };
  HttpServerOptions options;
  options.event_threads = 2;
  auto server = start(options, upgrade);
  std::vector<RawClient> clients;
  for (int i = 0; i < 4; ++i) {
    clients.emplace_back(server->port());
    clients.back().send("GET /ws HTTP/1.1\r\nHost: x\r\nUpgrade: test\r\n\r\n");
  }
  ASSERT_TRUE(probe.wait_calls(4));
  server->stop();
  for (auto& s : sessions) EXPECT_TRUE(s->ended);
  for (auto& c : clients) EXPECT_TRUE(c.closed_within(std::chrono::seconds(5)));
}

TEST(HttpServer, HandlerMayStopItsOwnServer) {
  // On the event thread (a quick handler) and on a request thread: stop returns there, the connection is
  // closed, and the server's threads end once the handler has.
  for (bool quick : {true, false}) {
    SCOPED_TRACE(quick ? "quick" : "request thread");
    StopProbe probe;
    HttpServer* self = nullptr;
    auto stop_here = [&] {
      self->stop();
      probe.touch();
      return http_text(200, "stopped");
    };
    HttpRoute row{
        .method = "GET", .path = "/stop", .handle = [&](HttpRequest&, std::string_view) { return stop_here(); }};
    if (quick) row.quick = [&](HttpRequest&, std::string_view) -> HttpQuickAnswer { return stop_here(); };
    auto server = start({}, sample_handler, {row});
    self = server.get();
    RawClient client(server->port());
    client.send(get_request("/stop", 0));
    ASSERT_TRUE(probe.wait_calls(1));
    EXPECT_TRUE(client.closed_within(std::chrono::seconds(5)));
    EXPECT_FALSE(server->listening());
    server.reset();
  }
}

TEST(HttpServer, StopClosesThePortForTheNextServer) {
  HttpServerOptions options;
  options.event_threads = 3;
  auto first = start(options);
  std::uint16_t port = first->port();
  // Kept-alive connections on every event thread, and one that never sent a request.
  std::vector<RawClient> kept;
  for (int i = 0; i < 7; ++i) {
    kept.emplace_back(port);
    kept.back().send(get_request("/len/1", 0));
    EXPECT_EQ(kept.back().read_answer().body, "x");
  }
  kept.emplace_back(port);
  first->stop();
  EXPECT_FALSE(first->listening());
  for (auto& c : kept) EXPECT_TRUE(c.closed_within(std::chrono::seconds(5)));
  HttpServerOptions again;
  again.port = port;
  auto second = start(again);
  EXPECT_EQ(raw_request(port, get_request("/len/1", 0)).body, "x");
  auto clash = HttpServer::start(again, HttpRoutes{.otherwise = sample_handler});
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error(), "Address already in use");
}

}  // namespace
}  // namespace pln
