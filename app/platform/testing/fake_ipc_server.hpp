// A local stream-socket server for tests: every accepted connection is handed to `serve` on its own
// thread. Stopping shuts every connection down, which ends blocked reads with an error.
#pragma once
#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/discord_ipc.hpp"
#include "platform/unique_fd.hpp"

namespace pln::testing {

class FakeIpcServer {
 public:
  // Creates the socket (and its folders); throws when it cannot.
  FakeIpcServer(std::filesystem::path socket_path, std::function<void(IpcStream&)> serve);
  ~FakeIpcServer();
  FakeIpcServer(const FakeIpcServer&) = delete;
  FakeIpcServer& operator=(const FakeIpcServer&) = delete;

  int connections() const { return connections_.load(); }
  // Closes the listening socket and every open connection.
  void stop();

 private:
  void accept_loop();

  std::filesystem::path path_;
  std::function<void(IpcStream&)> serve_;
  UniqueFd listen_fd_;
  std::atomic<int> connections_{0};
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::set<int> open_;
  std::vector<std::thread> handlers_;
  std::thread acceptor_;
};

}  // namespace pln::testing
