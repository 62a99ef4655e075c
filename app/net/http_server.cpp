// The server's event threads and connections: accepting, reading heads and bodies, handing requests to
// their slots, writing answers and files. The caps are in net/connection_table, the request threads in
// net/request_pool, the answer's head in net/http_response_head.
#include "net/http_server.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cerrno>
#include <condition_variable>
#include <future>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "core/ascii.hpp"
#include "core/log.hpp"
#include "net/address_group.hpp"
#include "net/connection_table.hpp"
#include "net/http_response_head.hpp"
#include "net/http_upgrade.hpp"
#include "net/request_pool.hpp"
#include "platform/background.hpp"
#include "platform/descriptor_limit.hpp"
#include "platform/thread_name.hpp"

namespace pln {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

constexpr std::size_t kFileChunk = 1024 * 1024;  // of a file body sent before other connections get a turn

auto log() { return logger("app_lib::http"); }

}  // namespace

std::optional<std::string_view> HttpRequest::header(std::string_view name) const {
  for (const auto& h : headers())
    if (ascii_iequals(h.name, name)) return std::string_view(h.value);
  return std::nullopt;
}

Result<std::string> HttpRequest::read_body(std::size_t limit) {
  auto body = read_body();
  if (body && body->size() > limit) return fail("bad body");
  return body;
}

Result<std::size_t> HttpRequest::read_body_part(std::span<char>) { return fail("no streamed body here"); }

HttpResponse http_text(unsigned status, std::string body) {
  HttpResponse r;
  r.status = status;
  r.headers.push_back({"Content-Type", "text/plain; charset=UTF-8"});
  r.body = std::move(body);
  return r;
}

class Connection;

// One event thread and the connections it serves.
struct EventLoop {
  net::io_context ioc{1};
  net::executor_work_guard<net::io_context::executor_type> keep_running = net::make_work_guard(ioc);
  // Made with the loop, so that its descriptors (epoll, wake-up, timers) exist from the start rather than
  // from its first connection.
  net::steady_timer descriptors_now{ioc};
  std::unordered_set<Connection*> connections;        // this loop's thread only
  std::vector<std::weak_ptr<HttpUpgraded>> upgraded;  // sockets handed over, this loop's thread only
  std::thread thread;
};

std::vector<std::unique_ptr<EventLoop>> make_loops(std::size_t n) {
  std::vector<std::unique_ptr<EventLoop>> loops;
  for (std::size_t i = 0; i < std::max<std::size_t>(n, 1); ++i) loops.push_back(std::make_unique<EventLoop>());
  return loops;
}

// The thread that ends a server's threads when a handler stops its own server, whose thread can't wait for
// them. Started with the server, so stopping never needs a thread it might not get.
struct Joiner {
  std::mutex m;
  std::condition_variable cv;
  std::shared_ptr<HttpServer::Core> core;  // set by a handler's stop: the threads to end
  bool quit = false;                       // set by a stop from outside, which ends them itself
  bool gone = false;                       // the thread holds nothing of the server any more
};

void run_joiner(const std::shared_ptr<Joiner>& j);

struct HttpServer::Core : std::enable_shared_from_this<HttpServer::Core> {
  explicit Core(std::size_t event_threads)
      : loops(make_loops(event_threads)), acceptor(loops[0]->ioc), retry(loops[0]->ioc) {}

  HttpServerOptions options;
  HttpRoutes routes;
  // Connections go to the loops in turn; the first also accepts.
  std::vector<std::unique_ptr<EventLoop>> loops;
  tcp::acceptor acceptor;
  net::steady_timer retry;
  std::size_t next_loop = 0;  // first loop only
  std::uint16_t port = 0;
  std::atomic<bool> accepting{false};
  std::atomic<bool> stopped{false};
  ConnectionTable table;
  std::size_t slots_per_peer = 0;
  std::size_t early_budget_per_peer = 0;
  std::shared_ptr<RequestPool> requests = std::make_shared<RequestPool>();
  std::shared_ptr<Joiner> joiner = std::make_shared<Joiner>();

  void accept();
  // Whether this thread is one of the server's own: an event thread, or one running a request's handler.
  bool runs_here() const;
  // Waits for the running requests and then for the event threads to end.
  void end_threads();
};

namespace {

// The server whose request this thread is running, for stop to tell a handler stopping its own server.
thread_local const HttpServer::Core* serving = nullptr;

struct ServingMark {
  explicit ServingMark(const HttpServer::Core* core) : before(std::exchange(serving, core)) {}
  ~ServingMark() { serving = before; }
  ServingMark(const ServingMark&) = delete;
  ServingMark& operator=(const ServingMark&) = delete;
  const HttpServer::Core* before;
};

}  // namespace

// One client connection. Everything that touches the socket runs on the event thread; a request thread
// only runs the handler and waits for a body it asks for.
class Connection : public std::enable_shared_from_this<Connection>, public HttpRequest, public TableEntry {
 public:
  Connection(std::shared_ptr<HttpServer::Core> core, EventLoop& loop, tcp::socket socket)
      : core_(std::move(core)), loop_(loop), stream_(std::move(socket)) {
    beast::error_code ec;
    auto remote = stream_.socket().remote_endpoint(ec);
    if (!ec) {
      peer_ = remote.address().to_string();
      peer_port_ = remote.port();
    }
    peer_key_ = peer_.value_or("");
    if (peer_ && core_->options.peer_of)
      if (auto behind = core_->options.peer_of(*peer_, *peer_port_)) peer_key_ = std::move(*behind);
    budget_key_ = core_->options.early_budget_by_network ? address_group(peer_key_) : peer_key_;
    trusted_ = peer_ && core_->options.trusted_of && core_->options.trusted_of(*peer_, *peer_port_);
    // Answers are written whole or in large parts; holding back a short end only adds a round trip.
    stream_.socket().set_option(tcp::no_delay(true), ec);
  }

  // On the accepting thread: whether the caps let the connection in; it is closed when they do not.
  bool admit() {
    descriptor_ = NetworkDescriptor::claim();
    if (!descriptor_) {
      core_->table.evict_oldest();
      return false;
    }
    return core_->table.admit(*this, core_->options.max_connections, core_->options.max_connections_per_peer);
  }

  // On the connection's own loop.
  void start() {
    if (core_->stopped) return close();
    loop_.connections.insert(this);
    auto wait = core_->options.head_timeout;
    if (core_->table.crowded(core_->options.max_connections))
      wait = std::min(wait, core_->options.crowded_head_timeout);
    read_head(wait);
  }
  ~Connection() override { core_->table.leave(*this); }

  // TableEntry.
  const std::string& peer_key() const override { return peer_key_; }
  void close_soon() override {
    net::post(loop_.ioc, [self = shared_from_this()] { self->close(); });
  }

  void close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.socket().close(ec);
  }

  // HttpRequest, read by the handler on its request thread while no socket operation runs.
  std::string_view method() const override { return method_; }
  std::string_view target() const override { return target_; }
  unsigned version() const override { return version_; }
  const std::vector<HttpHeader>& headers() const override { return headers_; }
  const std::optional<std::string>& peer_ip() const override { return peer_; }
  std::optional<std::uint16_t> peer_port() const override { return peer_port_; }

  Result<std::string> read_body() override { return read_body(core_->options.max_body); }

  Result<std::string> read_body(std::size_t limit) override {
    if (body_state_ == Body::None) return std::string{};
    if (body_state_ == Body::Early) {
      body_state_ = early_body_.size() > limit ? Body::Failed : Body::Read;
      if (body_state_ == Body::Failed) return fail("bad body");
      return std::move(early_body_);
    }
    if (body_state_ != Body::Unread || too_long(limit)) {
      body_state_ = Body::Failed;
      return fail("bad body");
    }
    std::promise<Result<std::string>> done;
    auto answer = done.get_future();
    net::post(loop_.ioc, [self = shared_from_this(), &done, limit] {
      self->body_parser_.emplace(std::move(*self->head_));
      self->body_parser_->body_limit(limit);
      self->stream_.expires_after(self->core_->options.io_timeout);
      http::async_read(self->stream_, self->buffer_, *self->body_parser_,
                       [self, &done](beast::error_code ec, std::size_t) {
                         if (ec) {
                           self->body_state_ = Body::Failed;
                           done.set_value(fail("bad body"));
                           return;
                         }
                         self->body_state_ = Body::Read;
                         done.set_value(std::move(self->body_parser_->get().body()));
                       });
    });
    return answer.get();
  }

  Result<std::size_t> read_body_part(std::span<char> into) override {
    if (body_state_ == Body::None || body_state_ == Body::Read) return 0;
    if (body_state_ == Body::Failed) return fail("bad body");
    if (into.empty()) return 0;
    if (body_state_ == Body::Early) {
      const std::size_t n = std::min(into.size(), early_body_.size() - early_at_);
      std::copy_n(early_body_.data() + early_at_, n, into.data());
      early_at_ += n;
      if (early_at_ == early_body_.size()) body_state_ = Body::Read;
      return n;
    }
    std::promise<Result<std::size_t>> done;
    auto answer = done.get_future();
    net::post(loop_.ioc, [self = shared_from_this(), &done, into] {
      if (self->body_state_ == Body::Unread) {
        self->stream_parser_.emplace(std::move(*self->head_));
        self->stream_parser_->body_limit(boost::none);  // the caller counts
        self->body_state_ = Body::Streaming;
        // Reads go as far as the buffer's free room, and a buffer sized by the head alone has 512 bytes.
        self->buffer_.reserve(self->buffer_.max_size());
      }
      self->read_part(into, done);
    });
    return answer.get();
  }

 private:
  // Early: read whole before the request took its slot, and held for the handler.
  enum class Body { None, Unread, Early, Streaming, Read, Failed };

  bool too_long(std::uint64_t limit) const {
    auto length = head_->content_length();
    return length && *length > limit;
  }
  bool too_long() const { return too_long(core_->options.max_body); }

  // On the event thread: fills `into` with what arrives next; a read that only parsed framing goes on, and
  // so does one that left more already waiting in the socket, so a fast sender costs the caller's thread one
  // wake-up per buffer rather than one per socket read.
  void read_part(std::span<char> into, std::promise<Result<std::size_t>>& done, std::size_t filled = 0) {
    if (stream_parser_->is_done()) {
      body_state_ = Body::Read;
      return done.set_value(filled);
    }
    auto& body = stream_parser_->get().body();
    body.data = into.data() + filled;
    body.size = into.size() - filled;
    stream_.expires_after(core_->options.io_timeout);
    http::async_read_some(stream_, buffer_, *stream_parser_,
                          [self = shared_from_this(), into, filled, &done](beast::error_code ec, std::size_t) {
                            if (ec == http::error::need_buffer) ec = {};
                            if (ec) {
                              self->body_state_ = Body::Failed;
                              return done.set_value(fail("bad body"));
                            }
                            const std::size_t got = into.size() - self->stream_parser_->get().body().size;
                            if (self->stream_parser_->is_done()) self->body_state_ = Body::Read;
                            const bool more = got < into.size() && self->body_state_ != Body::Read &&
                                              (got == 0 || self->buffer_.size() > 0 || self->waiting_bytes() > 0);
                            if (more) return self->read_part(into, done, got);
                            done.set_value(got);
                          });
  }

  // Bytes the socket holds that no read has taken yet.
  std::size_t waiting_bytes() {
    beast::error_code ec;
    const std::size_t n = beast::get_lowest_layer(stream_).socket().available(ec);
    return ec ? 0 : n;
  }

  void read_head(std::chrono::milliseconds wait) {
    wait_key_ = core_->table.wait(peer_key_, weak_from_this(), served_);
    head_.emplace();
    head_->header_limit(static_cast<std::uint32_t>(core_->options.max_head));
    // The length is judged only when the body is read or skipped (an empty limit would refuse every body).
    head_->body_limit(std::numeric_limits<std::uint64_t>::max());
    body_parser_.reset();
    stream_parser_.reset();
    stream_.expires_after(wait);
    http::async_read_header(stream_, buffer_, *head_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_head(ec); });
  }

  void on_head(beast::error_code ec) {
    core_->table.unwait(wait_key_);
    // A head read before the connection was closed may still come in behind the closing.
    if (core_->stopped) return finish();
    served_ = true;
    version_ = 11;
    head_only_ = false;
    body_state_ = Body::None;
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
      return answer_here(http_text(431, "Request header fields too large"), false);
    if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == net::error::operation_aborted ||
        ec == net::error::connection_reset || ec == net::error::eof || ec == net::error::bad_descriptor)
      return finish();
    // A length and a transfer coding together make the body's end ambiguous (request smuggling).
    if (ec ||
        (head_->get().count(http::field::content_length) > 0 && head_->get().count(http::field::transfer_encoding) > 0))
      return answer_here(http_text(400, "bad request"), false);

    const auto& req = head_->get();
    method_ = std::string(req.method_string());
    target_ = std::string(req.target());
    version_ = req.version();
    keep_alive_ = req.keep_alive();
    head_only_ = req.method() == http::verb::head;
    headers_.clear();
    for (const auto& f : req) headers_.push_back({std::string(f.name_string()), std::string(f.value())});
    body_state_ = head_->is_done() ? Body::None : Body::Unread;
    if (body_state_ == Body::Unread && !head_->upgrade() &&
        !(core_->options.streamed && core_->options.streamed(method_, target_))) {
      const auto length = head_->content_length();
      if (length && *length <= core_->options.early_body) {
        const auto n = static_cast<std::size_t>(*length);
        // Where every body is read early its bytes are counted as they come; elsewhere a body that doesn't
        // fit the budget as stated is left to its handler.
        if (core_->options.early_only || reserve_arrived(n)) return read_early_body(n);
      }
      if (!length && core_->options.early_only) return answer_here(http_text(411, "Length required"), false);
    }
    dispatch();
  }

  // A small body is read on the event thread while its connection waits like one waiting for a head (the
  // first to make room at a cap), within the I/O time-out for each part: a slow sender holds no slot, and
  // holds of the budget only what it has sent. Past the budget the request is answered 503.
  void read_early_body(std::size_t length) {
    wait_key_ = core_->table.wait(peer_key_, weak_from_this(), true);
    body_parser_.emplace(std::move(*head_));
    body_parser_->body_limit(length);
    read_early_part();
  }

  bool reserve_arrived(std::size_t have) {
    if (have <= reserved_) return true;
    if (!core_->table.reserve_body(budget_key_, have - reserved_, core_->options.early_budget,
                                   core_->early_budget_per_peer, trusted_))
      return false;
    reserved_ = have;
    return true;
  }

  void over_budget() { return answer_here(http_text(503, "Server busy"), false); }

  void read_early_part() {
    if (body_parser_->is_done()) {
      core_->table.unwait(wait_key_);
      early_body_ = std::move(body_parser_->get().body());
      early_at_ = 0;
      body_state_ = Body::Early;
      return dispatch();
    }
    stream_.expires_after(core_->options.io_timeout);
    http::async_read_some(stream_, buffer_, *body_parser_,
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                            if (ec == beast::error::timeout || ec == net::error::operation_aborted ||
                                ec == net::error::connection_reset || ec == net::error::eof ||
                                ec == http::error::end_of_stream || ec == net::error::bad_descriptor) {
                              self->core_->table.unwait(self->wait_key_);
                              return self->finish();
                            }
                            if (ec) {
                              self->core_->table.unwait(self->wait_key_);
                              self->body_state_ = Body::Failed;
                              return self->answer_here(http_text(400, "bad request"), false);
                            }
                            if (!self->reserve_arrived(self->body_parser_->get().body().size())) {
                              self->core_->table.unwait(self->wait_key_);
                              return self->over_budget();
                            }
                            self->read_early_part();
                          });
  }

  void dispatch() {
    if (!core_->table.take_slot(peer_key_, core_->options.max_in_flight, core_->slots_per_peer))
      return answer_here(http_text(503, "Server busy"), keep_alive_);
    // A quick answer is made and written on this thread: no hand-over and back.
    std::variant<HttpResponse, HttpWork> step;
    try {
      step = route_http_request(core_->routes, *this, body_state_ == Body::None);
    } catch (const std::exception& e) {
      log()->error("http: quick handler failed: {}", e.what());
      step = http_text(500, "Internal error");
    }
    if (auto* res = std::get_if<HttpResponse>(&step)) {
      if (res->upgrade) return hand_over(*res);
      return answer(std::move(*res), true);
    }
    work_ = std::move(std::get<HttpWork>(step));
    auto guard =
        std::make_shared<net::executor_work_guard<net::io_context::executor_type>>(net::make_work_guard(loop_.ioc));
    try {
      core_->options.run([self = shared_from_this(), guard] { self->handle(); });
    } catch (const std::exception& e) {
      work_ = nullptr;
      core_->table.give_slot(peer_key_);
      log()->warn("http: no thread for a request: {}", e.what());
      answer_here(http_text(503, "Server busy"), keep_alive_);
    }
  }

  // On the request thread.
  void handle() {
    ServingMark mark(core_.get());
    HttpResponse res;
    try {
      HttpWork work = std::move(work_);
      res = work(*this);
    } catch (const std::exception& e) {
      log()->error("http: handler failed: {}", e.what());
      res = http_text(500, "Internal error");
    }
    auto shared = std::make_shared<HttpResponse>(std::move(res));
    net::post(loop_.ioc, [self = shared_from_this(), shared] {
      if (self->core_->stopped) {
        self->core_->table.give_slot(self->peer_key_);
        return self->finish();
      }
      if (shared->upgrade) return self->hand_over(*shared);
      self->answer(std::move(*shared), true);
    });
  }

  void hand_over(HttpResponse& res) {
    core_->table.give_slot(peer_key_);
    loop_.connections.erase(this);
    stream_.expires_never();
    HttpUpgrade up{stream_.release_socket(), head_->release(), {}};
    res.upgrade(up);
    if (up.session.expired()) return;
    std::erase_if(loop_.upgraded, [](const auto& w) { return w.expired(); });
    loop_.upgraded.push_back(std::move(up.session));
  }

  // An answer made by the server itself, outside the request slots.
  void answer_here(HttpResponse res, bool keep_alive) {
    keep_alive_ = keep_alive;
    answer(std::move(res), false);
  }

  void answer(HttpResponse res, bool counted) {
    counted_ = counted;
    if (body_state_ == Body::Failed || body_state_ == Body::Streaming) keep_alive_ = false;
    res_ = std::move(res);
    // A file goes out from the page cache with no work or memory of the request's: a slow reader of it
    // holds no request slot, only its connection.
    if (std::holds_alternative<HttpFileBody>(res_.body)) release_slot();
    std::uint64_t length = 0;
    bool has_body = false;
    if (auto* s = std::get_if<std::string>(&res_.body)) {
      length = s->size();
      has_body = true;
    } else if (auto* f = std::get_if<HttpFileBody>(&res_.body)) {
      length = f->length;
      has_body = true;
    }
    chunked_ = has_body && answer_chunked(length, version_, header("TE"));
    std::string head = response_head(res_, {length, has_body, chunked_, head_only_, keep_alive_, version_});
    send_body_ = has_body && !head_only_;
    remaining_ = send_body_ ? length : 0;
    if (send_body_) {
      if (auto* s = std::get_if<std::string>(&res_.body)) {
        // Sent from where it lies, after the head, with the chunked end in the same write: a small last
        // write would wait for the client's delayed acknowledgement.
        if (chunked_) {
          if (!s->empty()) head += fmt::format("{:X}\r\n", s->size());
          body_tail_ = s->empty() ? "0\r\n\r\n" : "\r\n0\r\n\r\n";
          send_body_ = false;
        }
        body_out_ = *s;
        remaining_ = 0;
      } else if (chunked_ && length > 0) {
        head += fmt::format("{:X}\r\n", length);  // a file goes out as one chunk
      }
    }
    out_ = std::move(head);
    if (remaining_ > 0 && !chunked_) return send_head_before_file();
    write_out();
  }

  // The head of a file answer is held back by the kernel (MSG_MORE) and leaves in the same segment as the
  // file's first bytes: no packet of its own, and no wait for its acknowledgement. What a full socket does
  // not take goes the usual way.
  void send_head_before_file() {
    ssize_t sent;
    do {
      sent = ::send(stream_.socket().native_handle(), out_.data(), out_.size(), MSG_MORE | MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent == static_cast<ssize_t>(out_.size())) {
      out_.clear();
      return send_file();
    }
    if (sent > 0) out_.erase(0, static_cast<std::size_t>(sent));
    write_out();
  }

  void write_out() {
    stream_.expires_after(core_->options.io_timeout);
    const std::array<net::const_buffer, 3> parts{net::buffer(out_), net::buffer(body_out_.data(), body_out_.size()),
                                                 net::buffer(body_tail_.data(), body_tail_.size())};
    net::async_write(stream_, parts, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->body_out_ = {};
      self->body_tail_ = {};
      if (ec) return self->finish();
      self->next_part();
    });
  }

  // After each write: the file, the chunked end, or the end of the answer.
  void next_part() {
    if (remaining_ > 0) return send_file();
    if (send_body_ && chunked_) {
      send_body_ = false;
      const bool empty = std::get<HttpFileBody>(res_.body).length == 0;
      out_ = empty ? "0\r\n\r\n" : "\r\n0\r\n\r\n";
      return write_out();
    }
    answered();
  }

  // The file span straight from the page cache to the socket (the socket is non-blocking since its first
  // wait); a full socket is waited for at most the I/O time-out.
  void send_file() {
    auto& file = std::get<HttpFileBody>(res_.body);
    auto offset = static_cast<off_t>(file.offset);
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, kFileChunk));
    ssize_t sent = ::sendfile(stream_.socket().native_handle(), file.fd.get(), &offset, want);
    if (sent < 0 && errno == EINTR) return send_file();
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return wait_writable();
    if (sent <= 0) return finish();  // the file shrank while served (the short answer shows it), or the peer left
    file.offset += static_cast<std::uint64_t>(sent);
    remaining_ -= static_cast<std::uint64_t>(sent);
    if (core_->stopped || (file.progress && !file.progress(file.length - remaining_))) return finish();
    if (remaining_ == 0) return next_part();
    // The other connections of this thread get their turn between two parts of a large file.
    net::post(loop_.ioc, [self = shared_from_this()] { self->send_file(); });
  }

  void wait_writable() {
    const std::uint64_t wait = ++file_wait_;
    file_timer_.expires_after(core_->options.io_timeout);
    file_timer_.async_wait([self = shared_from_this(), wait](beast::error_code ec) {
      // Closing ends the wait below with an error.
      if (!ec && self->file_wait_ == wait) self->close();
    });
    stream_.socket().async_wait(tcp::socket::wait_write, [self = shared_from_this()](beast::error_code ec) {
      ++self->file_wait_;
      self->file_timer_.cancel();
      if (ec) return self->finish();
      self->send_file();
    });
  }

  void answered() {
    release_slot();
    // A body read early and never asked for goes the way of an unread one: past the body limit, it ends the
    // connection.
    const bool too_long_unread = body_state_ == Body::Early && early_body_.size() > core_->options.max_body;
    release_body();
    res_ = {};
    if (!keep_alive_ || too_long_unread) return finish();
    if (body_state_ != Body::Unread) return read_head(core_->options.idle_timeout);
    if (too_long()) return finish();
    // Skip a body no one read, within the body limit.
    body_parser_.emplace(std::move(*head_));
    body_parser_->body_limit(core_->options.max_body);
    stream_.expires_after(core_->options.io_timeout);
    http::async_read(stream_, buffer_, *body_parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->finish();
      self->read_head(self->core_->options.idle_timeout);
    });
  }

  void release_slot() {
    if (counted_) core_->table.give_slot(peer_key_);
    counted_ = false;
  }

  void release_body() {
    if (reserved_) core_->table.release_body(budget_key_, reserved_, trusted_);
    reserved_ = 0;
    early_body_ = {};
  }

  void finish() {
    release_slot();
    release_body();
    loop_.connections.erase(this);
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.close();
  }

  std::shared_ptr<HttpServer::Core> core_;
  EventLoop& loop_;
  NetworkDescriptor descriptor_;
  ConnectionTable::WaitKey wait_key_{};
  bool served_ = false;
  std::string peer_key_;
  std::string budget_key_;  // the early budget's share it counts under
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_{64 * 1024};
  std::optional<http::request_parser<http::empty_body>> head_;
  std::optional<http::request_parser<http::string_body>> body_parser_;
  std::optional<http::request_parser<http::buffer_body>> stream_parser_;
  std::optional<std::string> peer_;
  std::optional<std::uint16_t> peer_port_;
  std::string method_, target_;
  unsigned version_ = 11;
  std::vector<HttpHeader> headers_;
  bool keep_alive_ = false, head_only_ = false, chunked_ = false, send_body_ = false, counted_ = false;
  Body body_state_ = Body::None;
  std::string early_body_;
  std::size_t early_at_ = 0, reserved_ = 0;
  bool trusted_ = false;  // its early bodies count in the trusted lane
  HttpResponse res_;
  HttpWork work_;  // the request thread's, between the hand-over and its start
  std::uint64_t remaining_ = 0;
  std::string out_;
  std::string_view body_out_, body_tail_;  // a string body and its chunk end, written after out_
  net::steady_timer file_timer_{loop_.ioc};
  std::uint64_t file_wait_ = 0;
};

void HttpServer::Core::accept() {
  EventLoop& loop = *loops[next_loop];
  next_loop = (next_loop + 1) % loops.size();
  acceptor.async_accept(loop.ioc, [self = shared_from_this(), &loop](beast::error_code ec, tcp::socket socket) {
    if (!ec) {
      auto connection = std::make_shared<Connection>(self, loop, std::move(socket));
      if (connection->admit())
        net::post(loop.ioc, [connection] { connection->start(); });
      else
        connection->close();
      return self->accept();
    }
    if (ec == net::error::operation_aborted || !self->acceptor.is_open()) {
      self->accepting = false;
      return;
    }
    // Out of descriptors or a peer that left before accept: the listening socket is fine, go on after a
    // pause that lets descriptors come back.
    if (ec == net::error::no_descriptors || ec == net::error::no_buffer_space || ec == net::error::no_memory ||
        ec == net::error::connection_aborted || ec == net::error::connection_reset || ec.value() == ENFILE ||
        ec.value() == EPROTO || ec.value() == EPERM) {
      log()->warn("http: accept on port {} failed, going on: {}", self->port, ec.message());
      self->retry.expires_after(std::chrono::milliseconds(50));
      self->retry.async_wait([self](beast::error_code wait_ec) {
        if (!wait_ec) self->accept();
      });
      return;
    }
    log()->error("http: listening on port {} ended: {}", self->port, ec.message());
    self->accepting = false;
  });
}

Result<std::unique_ptr<HttpServer>> HttpServer::start(HttpServerOptions options, HttpRoutes routes) {
  std::size_t threads = options.event_threads;
  if (threads == 0) threads = std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 1, 4);
  auto core = std::make_shared<Core>(threads);
  if (!options.run)
    options.run = [pool = std::weak_ptr(core->requests)](std::function<void()> job) {
      auto p = pool.lock();
      if (!p) throw std::system_error(std::make_error_code(std::errc::operation_canceled));
      p->run(std::move(job));
    };
  core->options = std::move(options);
  core->routes = std::move(routes);
  core->slots_per_peer = core->options.max_in_flight_per_peer > 0
                             ? core->options.max_in_flight_per_peer
                             : std::max<std::size_t>(core->options.max_in_flight / 2, 1);
  core->early_budget_per_peer = core->options.early_budget / 4;
  beast::error_code ec;
  auto address = net::ip::make_address(core->options.address, ec);
  if (ec) return fail(ec.message());
  tcp::endpoint endpoint(address, core->options.port);
  core->acceptor.open(endpoint.protocol(), ec);
  if (!ec) core->acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) core->acceptor.bind(endpoint, ec);
  if (!ec) core->acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) return fail(ec.message());
  core->port = core->acceptor.local_endpoint(ec).port();
  if (!spawn_background("http-joiner", [j = core->joiner] { run_joiner(j); }))
    return fail("no thread could be started for the server");
  core->accepting = true;
  core->accept();
  // Each event thread keeps the core alive until every connection and request is done with it.
  for (auto& loop : core->loops)
    loop->thread = std::thread([core, &ioc = loop->ioc] {
      name_this_thread("http-events");
      ioc.run();
    });
  return std::unique_ptr<HttpServer>(new HttpServer(std::move(core)));
}

HttpServer::~HttpServer() { stop(); }

std::uint16_t HttpServer::port() const { return core_->port; }

bool HttpServer::listening() const { return core_->accepting; }

namespace {

// Runs `step` on the loop's thread and waits for it; at once when already there.
void run_on(EventLoop& loop, const std::function<void()>& step) {
  if (loop.thread.get_id() == std::this_thread::get_id()) return step();
  std::promise<void> done;
  net::post(loop.ioc, [&] {
    step();
    done.set_value();
  });
  done.get_future().wait();
}

}  // namespace

bool HttpServer::Core::runs_here() const {
  if (serving == this) return true;
  return std::any_of(loops.begin(), loops.end(),
                     [](const auto& loop) { return loop->thread.get_id() == std::this_thread::get_id(); });
}

void run_joiner(const std::shared_ptr<Joiner>& j) {
  std::unique_lock l(j->m);
  j->cv.wait(l, [&] { return j->core || j->quit; });
  auto core = std::move(j->core);
  l.unlock();
  if (core) core->end_threads();
  core.reset();  // the last hold of a server whose owner let it go may be this one
  l.lock();
  j->gone = true;
  j->cv.notify_all();
}

void HttpServer::Core::end_threads() {
  // The requests still running end first (their connections are closed, so a body read fails at once),
  // and hand their answers to event threads that are still there to drop them.
  requests->stop();
  // Each event thread ends once the last answer handed back to it is dropped.
  for (auto& loop : loops) {
    loop->keep_running.reset();
    if (loop->thread.joinable()) loop->thread.join();
  }
}

void HttpServer::stop() {
  if (!core_ || core_->stopped.exchange(true)) return;
  // The listening socket first: a connection accepted before is started on its loop before that loop
  // closes its connections below, and sees `stopped`.
  run_on(*core_->loops[0], [core = core_.get()] {
    beast::error_code ec;
    core->acceptor.close(ec);
    core->retry.cancel();
    core->accepting = false;
  });
  for (auto& loop : core_->loops) {
    // Closing cancels every wait; each connection then drops itself, and what comes in after is dropped
    // since `stopped` is set.
    run_on(*loop, [&loop = *loop] {
      std::vector<Connection*> open(loop.connections.begin(), loop.connections.end());
      for (auto* c : open) c->close();
      for (auto& w : loop.upgraded)
        if (auto upgraded = w.lock()) upgraded->close();
      loop.upgraded.clear();
    });
  }
  Joiner& j = *core_->joiner;
  std::unique_lock l(j.m);
  if (core_->runs_here()) {
    // A handler stopping its own server: its thread goes on after this returns, and the server's threads
    // cannot end before it does. The joiner waits for them all, holding the core until then.
    j.core = core_;
    j.cv.notify_all();
    return;
  }
  j.quit = true;
  j.cv.notify_all();
  j.cv.wait(l, [&] { return j.gone; });
  l.unlock();
  core_->end_threads();
}

}  // namespace pln
