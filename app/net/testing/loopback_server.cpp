/*
 * Accepts loopback connections on one thread and gives each its own thread, which reads one
 * request, records it and calls the test's handler with a reply bound to that socket. The mutex
 * guards the stopping flag, the records and the list of connection threads. Stopping sets the
 * flag, wakes held replies, ends the accept loop and then joins the threads.
 */
#include "net/testing/loopback_server.hpp"

#include <fmt/format.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace pln::testing {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

struct LoopbackServer::Impl {
  explicit Impl(Handler h) : handler(std::move(h)) {}
  Handler handler;
  asio::io_context io;
  tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  mutable std::mutex mutex;
  std::condition_variable stop;
  bool stopping = false;
  std::vector<std::string> asked, heads;
  std::thread thread;
  std::vector<std::thread> connections;

  void serve();
  void answer(tcp::socket s);
};

// Lives on the connection thread's stack and refers to the server's own state, so a handler must
// not keep the reply after it returns.
struct LoopbackReply::Impl {
  tcp::socket& socket;
  std::mutex& mutex;
  std::condition_variable& stop;
  const bool& stopping;
  boost::system::error_code ec;
};

bool LoopbackReply::send(std::string_view bytes) {
  // The first write error stays in ec, so later sends write nothing and return false.
  if (!impl_.ec) asio::write(impl_.socket, asio::buffer(bytes.data(), bytes.size()), impl_.ec);
  return !impl_.ec;
}

// Each line in extra_headers must end with its own CRLF, since the blank line follows directly.
void LoopbackReply::answer(std::string_view status, std::string_view extra_headers, std::string_view content) {
  send(fmt::format("HTTP/1.1 {}\r\nContent-Length: {}\r\nConnection: close\r\n{}\r\n{}", status, content.size(),
                   extra_headers, content));
}

void LoopbackReply::hold() {
  std::unique_lock l(impl_.mutex);
  impl_.stop.wait(l, [&] { return impl_.stopping; });
}

void LoopbackServer::Impl::serve() {
  for (;;) {
    tcp::socket s(io);
    boost::system::error_code ec;
    acceptor.accept(s, ec);
    std::lock_guard l(mutex);
    // Checked after accept returns, because the destructor's own connection is what wakes it; that
    // one gets no thread.
    if (stopping) return;
    if (!ec) connections.emplace_back([this, s = std::move(s)]() mutable { answer(std::move(s)); });
  }
}

void LoopbackServer::Impl::answer(tcp::socket s) {
  boost::system::error_code ec;
  asio::streambuf in;
  // May read past the blank line; head counts only the bytes through it, and the rest of the
  // buffer starts the body.
  const std::size_t head = asio::read_until(s, in, "\r\n\r\n", ec);
  if (ec) return;
  LoopbackRequest r;
  r.head.assign(asio::buffers_begin(in.data()), asio::buffers_begin(in.data()) + head);
  r.method = r.head.substr(0, r.head.find(' '));
  // For "GET /a HTTP/1.1" the method has 3 characters, so the target starts at 4 and ends before
  // the space at 6.
  const std::size_t at = r.method.size() + 1;
  r.target = r.head.substr(at, r.head.find(' ', at) - at);
  std::size_t length = 0;
  if (auto found = r.head.find("Content-Length: "); found != std::string::npos)
    length = std::stoul(r.head.substr(found + 16));
  in.consume(head);
  // With a length of 10 and 4 bytes already buffered, this reads the other 6.
  if (in.size() < length) asio::read(s, in, asio::transfer_exactly(length - in.size()), ec);
  r.body.assign(asio::buffers_begin(in.data()), asio::buffers_begin(in.data()) + std::min(length, in.size()));
  {
    // Recorded before the handler runs, so a client that has its answer finds its request in
    // asked().
    std::lock_guard l(mutex);
    asked.push_back(r.method + " " + r.target);
    heads.push_back(r.head);
  }
  LoopbackReply::Impl reply_impl{s, mutex, stop, stopping, {}};
  LoopbackReply reply(reply_impl);
  handler(r, reply);
}

LoopbackServer::LoopbackServer(Handler handler) : impl_(std::make_unique<Impl>(std::move(handler))) {
  impl_->thread = std::thread([this] { impl_->serve(); });
}

LoopbackServer::~LoopbackServer() {
  {
    std::lock_guard l(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->stop.notify_all();
  boost::system::error_code ec;
  tcp::socket poke(impl_->io);
  poke.connect(impl_->acceptor.local_endpoint(), ec);
  // The accept thread goes first: once it has ended, nothing adds to connections while they are
  // joined.
  impl_->thread.join();
  for (auto& t : impl_->connections) t.join();
}

unsigned LoopbackServer::port() const { return impl_->acceptor.local_endpoint().port(); }

std::string LoopbackServer::url(std::string_view target) const {
  return fmt::format("http://127.0.0.1:{}{}", port(), target);
}

std::vector<std::string> LoopbackServer::asked() const {
  std::lock_guard l(impl_->mutex);
  return impl_->asked;
}

std::vector<std::string> LoopbackServer::heads() const {
  std::lock_guard l(impl_->mutex);
  return impl_->heads;
}

}  // namespace pln::testing
