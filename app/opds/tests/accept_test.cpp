// The OPDS server's accept side: 64 requests in flight and the 65th refused at once, and a listening socket
// that ends for good showing in the status.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "net/testing/raw_http.hpp"
#include "opds/server.hpp"

namespace pln {
namespace {

using testing::get_request;
using testing::raw_request;
using testing::RawClient;

// Request threads that wait at a gate before they route their request.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  int waiting = 0;
  bool open = false;

  void run(std::function<void()> job) {
    std::thread([this, job = std::move(job)] {
      {
        std::unique_lock l(m);
        ++waiting;
        cv.notify_all();
        cv.wait(l, [&] { return open; });
      }
      job();
    }).detach();
  }
  void wait_for(int n) {
    std::unique_lock l(m);
    cv.wait(l, [&] { return waiting >= n; });
  }
  void let_through() {
    std::lock_guard l(m);
    open = true;
    cv.notify_all();
  }
};

TEST(OpdsAccept, SixtyFifthRequestIsRefusedAtOnce) {
  Gate gate;
  OpdsServer state;
  state.any_free_port = true;
  state.http.run = [&gate](std::function<void()> job) { gate.run(std::move(job)); };
  auto started = opds_start(state, nullptr, {{}, 0, "", "", "local"});
  ASSERT_TRUE(started) << started.error();
  const std::uint16_t port = started->port;
  // From four peers (loopback addresses): one peer may hold only half the slots.
  const char* const peers[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
  std::vector<RawClient> held;
  for (int i = 0; i < 64; ++i) {
    held.emplace_back(port, "127.0.0.1", peers[i % 4]);
    held.back().send(get_request("/opds/caps", port));
  }
  gate.wait_for(64);
  auto busy = raw_request(port, get_request("/opds/caps", port));
  EXPECT_EQ(busy.status, 503);
  EXPECT_EQ(busy.body, "Server busy");
  EXPECT_EQ(busy.headers["content-type"], "text/plain; charset=UTF-8");
  gate.let_through();
  for (auto& c : held) EXPECT_EQ(c.read_answer().status, 200);
  EXPECT_EQ(raw_request(port, get_request("/opds/caps", port)).status, 200);
  opds_stop(state);
}

// The listening socket of this process on the port.
int listening_socket(std::uint16_t port) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    int fd = std::stoi(entry.path().filename().string());
    int listening = 0;
    socklen_t len = sizeof listening;
    sockaddr_in address{};
    socklen_t address_len = sizeof address;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || !listening) continue;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &address_len) != 0) continue;
    if (address.sin_family == AF_INET && ntohs(address.sin_port) == port) return fd;
  }
  return -1;
}

TEST(OpdsAccept, StatusTellsWhenListeningHasEnded) {
  OpdsServer state;
  state.any_free_port = true;
  auto started = opds_start(state, nullptr, {{}, 0, "", "", "local"});
  ASSERT_TRUE(started) << started.error();
  int fd = listening_socket(started->port);
  ASSERT_GE(fd, 0);
  // Shutting a listening socket down makes every accept on it fail for good.
  ASSERT_EQ(::shutdown(fd, SHUT_RD), 0);
  // The event thread sees the failure a moment later.
  for (int i = 0; i < 200 && opds_status(state).running; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(Json(opds_status(state)).dump(), R"({"running":false,"port":0,"auth":false,"urls":[]})");
  // A new start binds again.
  auto again = opds_start(state, nullptr, {{}, started->port, "", "", "local"});
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(raw_request(again->port, get_request("/opds/caps", again->port)).status, 200);
  opds_stop(state);
}

}  // namespace
}  // namespace pln
