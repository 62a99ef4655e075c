/*
 * Listens on a Unix stream socket and runs a callback on a new thread for each accepted
 * connection. The acceptor lists a descriptor in open_ and starts its handler under mutex_; the
 * handler takes it out when the callback returns. Stopping shuts down what is listed, and the
 * destructor then joins the acceptor before the handlers, because the acceptor is what adds to
 * them.
 */
#include "platform/testing/fake_ipc_server.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "platform/socket_stream.hpp"
#include "platform/unique_fd.hpp"

namespace pln::testing {

FakeIpcServer::FakeIpcServer(std::filesystem::path socket_path, std::function<void(IpcStream&)> serve)
    : path_(std::move(socket_path)), serve_(std::move(serve)) {
  std::filesystem::create_directories(path_.parent_path());
  listen_fd_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path_.native().size() >= sizeof addr.sun_path) throw std::runtime_error("socket path too long");
  std::memcpy(addr.sun_path, path_.c_str(), path_.native().size() + 1);
  if (!listen_fd_ || ::bind(listen_fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_.get(), 16) != 0)
    throw std::runtime_error("cannot listen on " + path_.string());
  acceptor_ = std::thread([this] { accept_loop(); });
}

FakeIpcServer::~FakeIpcServer() {
  stop();
  acceptor_.join();
  for (auto& t : handlers_) t.join();
}

void FakeIpcServer::stop() {
  // Only the first call does the work, so the destructor may follow an explicit stop.
  if (stopping_.exchange(true)) return;
  ::shutdown(listen_fd_.get(), SHUT_RDWR);
  std::error_code ec;
  std::filesystem::remove(path_, ec);
  std::lock_guard l(mutex_);
  for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
}

void FakeIpcServer::accept_loop() {
  for (;;) {
    UniqueFd owned(::accept4(listen_fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!owned) {
      if (errno == EINTR) continue;
      return;
    }
    std::lock_guard l(mutex_);
    // stop() sets the flag before it takes the mutex, so a connection accepted at that moment is
    // either dropped here or already listed for stop() to shut down.
    if (stopping_) return;
    const int fd = owned.get();
    ++connections_;
    open_.insert(fd);
    handlers_.emplace_back([this, fd, owned = std::move(owned)]() mutable {
      auto stream = socket_stream(std::move(owned));
      serve_(*stream);
      std::lock_guard l(mutex_);
      open_.erase(fd);
      stream.reset();  // closes while the number cannot be handed out again under our feet
    });
  }
}

}  // namespace pln::testing
