// Stopping the HTTP server: the requests still running, no handler after stop, upgraded sockets, a
// handler stopping its own server, and the port free for the next one.
#include "net/http_server.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "net/http_upgrade.hpp"
#include "net/testing/raw_http.hpp"
#include "net/tests/sample_server.hpp"

namespace pln {
namespace {

using testing::get_request;
using testing::Latch;
using testing::raw_request;
using testing::RawClient;
using testing::sample_handler;
using testing::start;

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
