// The tunnel's network side. Each started tunnel runs on one thread of its own with one io_context: the
// session (connect, back-off, read and dispatch frames), one writer per relay connection, and one task per
// relayed request that replays it on the local server. All of them share that one thread, so the queue,
// the requests in flight and the kept local connections need no lock.
#include <spdlog/spdlog.h>

#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/ascii.hpp"
#include "core/base64.hpp"
#include "core/log.hpp"
#include "core/percent.hpp"
#include "core/unicode_space.hpp"
#include "net/websocket_client.hpp"
#include "opds/tunnel.hpp"
#include "opds/tunnel_wire.hpp"
#include "platform/thread_name.hpp"

namespace pln {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using net::awaitable;
using net::use_awaitable;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
// Frames are written with sorted keys.
using Frame = nlohmann::json;

constexpr std::size_t kOutgoingLimit = 8 << 20;      // bytes waiting for the relay, per connection
constexpr std::size_t kRelayMessageLimit = 4 << 20;  // a larger message from the relay ends the connection
constexpr std::size_t kBodyChunk = 64 << 10;
// Requests of one relay connection open at once: past it a request is answered "err" at once, so a burst
// can't take a local connection (and a descriptor) each.
constexpr std::size_t kRelayRequestLimit = 64;
constexpr std::size_t kKeptLocal = 8;
constexpr auto kKeptLocalAge = std::chrono::seconds(20);  // the server drops idle connections after 30 s
constexpr auto kCloseGrace = std::chrono::seconds(5);
// The response headers that reach the relay.
constexpr std::array<const char*, 7> kRelayedHeaders{"content-type", "content-length", "accept-ranges", "content-range",
                                                     "etag",         "last-modified",  "cache-control"};

std::shared_ptr<spdlog::logger> tunnel_log() { return logger("app_lib::opds_tunnel"); }

auto ec_into(beast::error_code& ec) { return net::redirect_error(use_awaitable, ec); }

std::string frame_text(const Frame& f) { return f.dump(-1, ' ', false, Frame::error_handler_t::replace); }

struct Message {
  bool binary = false;
  std::string data;
};

Message text_frame(const Frame& f) { return {false, frame_text(f)}; }
Message err_frame(const std::string& id, std::string_view message) {
  return text_frame(Frame{{"t", "err"}, {"id", id}, {"message", std::string(message)}});
}

// One relayed request as its frame gave it.
struct Request {
  std::string id, method, path;
  Frame headers;
  std::optional<std::string> body;
};

// A request task's handle: its abort flag and the local connection it is waiting on.
struct Task {
  std::string id;
  bool aborted = false;
  beast::tcp_stream* local = nullptr;
};

// A timer that never expires: waiting on it lasts until someone cancels it (a wake-up for all waiters).
net::steady_timer signal_timer(const net::any_io_executor& ex) {
  return net::steady_timer(ex, Clock::time_point::max());
}

// One relay connection's outgoing queue and requests.
struct Link {
  explicit Link(const net::any_io_executor& ex)
      : wake_writer(signal_timer(ex)), room(signal_timer(ex)), writer_ended(signal_timer(ex)) {}
  std::deque<Message> queue;
  std::size_t queued = 0;   // bytes queued or being written
  std::size_t senders = 0;  // request tasks alive, counted from their dispatch
  bool reading = true;      // the reader may still start requests
  bool closed = false;      // the writer has ended: nothing more goes out
  bool writer_done = false;
  std::map<std::string, std::shared_ptr<Task>> in_flight;
  std::vector<std::weak_ptr<Task>> tasks;  // every task of the connection, tracked or not
  net::steady_timer wake_writer, room, writer_ended;
  std::function<void()> stop_reading;
};

void abort_task(Link& link, Task& task) {
  task.aborted = true;
  if (task.local) {
    beast::error_code ignored;
    task.local->socket().close(ignored);
  }
  link.room.cancel();
}

// Queues one message once the connection has room for it; false when the task must end (aborted, or the
// writer is gone). A message is admitted alone when the queue is empty, so a large one can't wait for ever.
awaitable<bool> push(Link& link, Task& task, Message m) {
  while (!link.closed && !task.aborted && link.queued > 0 && link.queued + m.data.size() > kOutgoingLimit) {
    beast::error_code ec;
    co_await link.room.async_wait(ec_into(ec));
  }
  if (link.closed || task.aborted) co_return false;
  link.queued += m.data.size();
  link.queue.push_back(std::move(m));
  link.wake_writer.cancel();
  co_return true;
}

}  // namespace

class TunnelRun {
 public:
  TunnelRun(TunnelStartArgs args, TunnelTiming timing);
  ~TunnelRun();
  TunnelRun(const TunnelRun&) = delete;
  TunnelRun& operator=(const TunnelRun&) = delete;

  void launch();
  // Ends the session softly: no new connection, and the current one closes once its requests have answered.
  void request_stop();
  bool finished() const { return done_; }

  std::atomic<bool> connected{false};
  std::atomic<bool> stop{false};

  // Used on the tunnel's thread only.
  std::string relay_url, token, host_header;
  std::optional<std::string> authorization;
  std::string local_base;
  tcp::endpoint local_endpoint;
  TunnelTiming timing;
  TlsClientContext tls;
  std::weak_ptr<Link> link;
  std::function<void()> interrupt;  // ends a connection attempt or a back-off wait

  std::unique_ptr<beast::tcp_stream> take_local();
  void keep_local(std::unique_ptr<beast::tcp_stream> stream);

  std::unique_ptr<net::io_context> ioc = std::make_unique<net::io_context>(1);

 private:
  void on_stop();

  struct KeptLocal {
    std::unique_ptr<beast::tcp_stream> stream;
    Clock::time_point since;
  };
  std::vector<KeptLocal> kept_;
  std::thread thread_;
  std::atomic<bool> done_{false};
};

namespace {

// Takes over the count its dispatch made.
struct SenderGuard {
  std::shared_ptr<Link> link;
  explicit SenderGuard(std::shared_ptr<Link> l) : link(std::move(l)) {}
  ~SenderGuard() {
    --link->senders;
    link->wake_writer.cancel();
  }
};

// Points a task's abort at the local connection it is using while it lives.
struct UsingLocal {
  Task& task;
  UsingLocal(Task& t, beast::tcp_stream* s) : task(t) { task.local = s; }
  ~UsingLocal() { task.local = nullptr; }
};

// A kept connection, or a new one; null with `error` set when the local server can't be reached.
awaitable<std::unique_ptr<beast::tcp_stream>> local_connection(TunnelRun& run, Task& task, bool& reused,
                                                               std::string& error) {
  if (auto kept = run.take_local()) {
    reused = true;
    co_return kept;
  }
  reused = false;
  auto stream = std::make_unique<beast::tcp_stream>(co_await net::this_coro::executor);
  UsingLocal using_local(task, stream.get());
  beast::error_code ec;
  co_await stream->async_connect(run.local_endpoint, ec_into(ec));
  if (task.aborted) co_return nullptr;
  if (ec) {
    error = ec.message();
    co_return nullptr;
  }
  stream->socket().set_option(tcp::no_delay(true), ec);
  co_return stream;
}

// The errors of a kept connection that the server closed while it sat idle: worth one more try.
bool stale_connection_error(const beast::error_code& ec) {
  return ec == http::error::end_of_stream || ec == net::error::eof || ec == net::error::connection_reset ||
         ec == net::error::broken_pipe;
}

using LocalRequest = http::request<http::string_body>;

// The request as the local server gets it; the text of the "err" frame when it can't be sent.
Result<LocalRequest> local_request(const TunnelRun& run, const Request& r) {
  auto url = resolve_local_url(run.local_base, r.path);
  if (!url) return fail("bad path");
  LocalRequest req;
  req.method_string(is_http_token(r.method) ? r.method : std::string("GET"));
  req.target(request_target_of(*url));
  req.version(11);
  req.set(http::field::host, run.host_header);
  if (r.headers.is_object()) {
    for (auto it = r.headers.begin(); it != r.headers.end(); ++it) {
      const std::string& name = it.key();
      if (ascii_iequals(name, "origin") || ascii_iequals(name, "host")) continue;
      if (run.authorization && ascii_iequals(name, "authorization")) continue;
      if (!it->is_string()) continue;
      const auto& text = it->get_ref<const std::string&>();
      if (!is_http_token(name)) return fail("invalid HTTP header name");
      if (!is_header_value_allowed(text)) return fail("invalid HTTP header value");
      if (is_framing_header(name)) continue;
      req.insert(name, text);
    }
  }
  if (run.authorization) req.set(http::field::authorization, *run.authorization);
  if (r.body)
    if (auto bytes = base64_decode(*r.body)) req.body() = std::move(*bytes);
  req.prepare_payload();
  return req;
}

Message head_frame(const std::string& id, const http::response<http::buffer_body>& res) {
  Frame headers = Frame::object();
  for (const char* name : kRelayedHeaders) {
    auto found = res.equal_range(beast::string_view(name));
    if (found.first == found.second) continue;
    auto value = found.first->value();
    std::string text(value.data(), value.size());
    if (is_relayable_value(text)) headers[name] = std::move(text);
  }
  return text_frame(Frame{{"t", "res"}, {"id", id}, {"status", res.result_int()}, {"headers", std::move(headers)}});
}

Message end_frame(const std::string& id) { return text_frame(Frame{{"t", "end"}, {"id", id}}); }

// Kept out of co_await expressions: g++ 12 mishandles temporaries there.
awaitable<bool> push_err(Link& link, Task& task, const std::string& id, std::string message) {
  Message m = err_frame(id, message);
  co_return co_await push(link, task, std::move(m));
}

awaitable<void> replay(TunnelRun& run, Link& link, Task& task, const Request& r) {
  auto built = local_request(run, r);
  if (!built) {
    co_await push_err(link, task, r.id, built.error());
    co_return;
  }
  LocalRequest& req = *built;

  std::unique_ptr<beast::tcp_stream> stream;
  std::optional<http::response_parser<http::buffer_body>> parser;
  beast::flat_buffer buffer;
  for (int attempt = 0;; ++attempt) {
    bool reused = false;
    std::string error;
    stream = co_await local_connection(run, task, reused, error);
    if (task.aborted) co_return;
    if (!stream) {
      co_await push_err(link, task, r.id, error);
      co_return;
    }
    UsingLocal using_local(task, stream.get());
    beast::error_code ec;
    co_await http::async_write(*stream, req, ec_into(ec));
    if (task.aborted) co_return;
    parser.emplace();
    parser->body_limit(std::numeric_limits<std::uint64_t>::max());
    if (req.method_string() == "HEAD") parser->skip(true);
    buffer.clear();
    if (!ec) co_await http::async_read_header(*stream, buffer, *parser, ec_into(ec));
    if (task.aborted) co_return;
    if (ec && reused && attempt == 0 && stale_connection_error(ec)) continue;
    if (ec) {
      co_await push_err(link, task, r.id, ec.message());
      co_return;
    }
    break;
  }

  UsingLocal using_local(task, stream.get());
  auto& res = parser->get();
  Message head = head_frame(r.id, res);
  if (!co_await push(link, task, std::move(head))) co_return;

  const std::string id_field = relay_id_field(r.id);
  bool body_failed = false;
  while (!parser->is_done()) {
    Message chunk{true, id_field};
    chunk.data.resize(id_field.size() + kBodyChunk);
    res.body().data = chunk.data.data() + id_field.size();
    res.body().size = kBodyChunk;
    beast::error_code ec;
    co_await http::async_read(*stream, buffer, *parser, ec_into(ec));
    if (task.aborted) co_return;
    if (ec == http::error::need_buffer) ec = {};
    const std::size_t got = kBodyChunk - res.body().size;
    if (got > 0) {
      chunk.data.resize(id_field.size() + got);
      if (!co_await push(link, task, std::move(chunk))) co_return;
    }
    if (ec) {  // the body ends early; the relay can tell by content-length
      body_failed = true;
      break;
    }
  }
  Message end = end_frame(r.id);
  if (!co_await push(link, task, std::move(end))) co_return;
  if (!body_failed && parser->keep_alive() && buffer.size() == 0) {
    task.local = nullptr;
    run.keep_local(std::move(stream));
  }
}

awaitable<void> forward_tunnel_request(TunnelRun& run, std::shared_ptr<Link> link, std::shared_ptr<Task> task,
                                       Request r) {
  SenderGuard sender(link);
  co_await replay(run, *link, *task, r);
  if (task->aborted) co_return;  // whoever aborted it took its entry out
  auto entry = link->in_flight.find(task->id);
  if (entry != link->in_flight.end() && entry->second == task) link->in_flight.erase(entry);
}

void spawn_logged(const net::any_io_executor& ex, awaitable<void> work) {
  net::co_spawn(ex, std::move(work), [](std::exception_ptr e) {
    if (!e) return;
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      tunnel_log()->error("opds tunnel task failed: {}", x.what());
    }
  });
}

void dispatch(TunnelRun& run, const std::shared_ptr<Link>& link, std::string_view text) {
  Frame f = Frame::parse(text, nullptr, false);
  if (!f.is_object()) return;
  auto t = f.find("t");
  if (t == f.end() || !t->is_string()) return;
  auto text_of = [&](const char* key, const char* fallback) -> std::optional<std::string> {
    auto it = f.find(key);
    if (it != f.end() && it->is_string()) return it->get<std::string>();
    if (fallback) return std::string(fallback);
    return std::nullopt;
  };
  const auto& kind = t->get_ref<const std::string&>();
  if (kind == "cancel") {
    auto id = text_of("id", nullptr);
    if (!id) return;
    auto found = link->in_flight.find(*id);
    if (found == link->in_flight.end()) return;
    auto task = std::move(found->second);
    link->in_flight.erase(found);
    abort_task(*link, *task);
  } else if (kind == "req") {
    if (run.stop) return;
    Request r;
    r.id = *text_of("id", "");
    r.method = *text_of("method", "GET");
    r.path = *text_of("path", "/");
    auto headers = f.find("headers");
    r.headers = headers == f.end() ? Frame::object() : std::move(*headers);
    r.body = text_of("body", nullptr);
    if (link->senders >= kRelayRequestLimit) {
      // Small and bounded with the queue: a relay that doesn't read its answers gets no more.
      Message refused = err_frame(r.id, "too many requests at once");
      if (!link->closed && link->queued + refused.data.size() <= kOutgoingLimit) {
        link->queued += refused.data.size();
        link->queue.push_back(std::move(refused));
        link->wake_writer.cancel();
      }
      return;
    }
    ++link->senders;
    auto task = std::make_shared<Task>();
    task->id = r.id;
    if (link->tasks.size() >= 64) std::erase_if(link->tasks, [](const std::weak_ptr<Task>& w) { return w.expired(); });
    link->tasks.push_back(task);
    link->in_flight[r.id] = task;  // a task with the same id runs on untracked
    spawn_logged(link->room.get_executor(), forward_tunnel_request(run, link, task, std::move(r)));
  }
}

awaitable<void> run_tunnel_writer(TunnelRun& run, WebSocketClient& ws, std::shared_ptr<Link> link) {
  beast::error_code ec;
  for (;;) {
    if (link->queue.empty()) {
      if (link->senders == 0 && (!link->reading || run.stop)) break;
      beast::error_code woken;
      co_await link->wake_writer.async_wait(ec_into(woken));
      continue;
    }
    Message m = std::move(link->queue.front());
    link->queue.pop_front();
    ec = co_await ws.write(m.binary, m.data);
    link->queued -= m.data.size();
    link->room.cancel();
    if (ec) break;
  }
  link->closed = true;
  link->queue.clear();
  link->queued = 0;
  link->room.cancel();
  if (link->reading) {
    if (!ec) {
      // Stopping: say goodbye; the pending read ends with the relay's answer, or when the grace is over.
      net::steady_timer grace(co_await net::this_coro::executor, kCloseGrace);
      grace.async_wait([link](beast::error_code e) {
        if (!e && link->stop_reading) link->stop_reading();
      });
      ec = co_await ws.close(websocket::close_code::going_away);
      grace.cancel();
    }
    if (ec && link->stop_reading) link->stop_reading();
  }
  link->writer_done = true;
  link->writer_ended.cancel();
}

awaitable<void> serve_connection(TunnelRun& run, WebSocketClient& ws) {
  auto ex = co_await net::this_coro::executor;
  auto link = std::make_shared<Link>(ex);
  link->stop_reading = [&ws] { ws.cut(); };
  run.link = link;
  spawn_logged(ex, run_tunnel_writer(run, ws, link));
  beast::flat_buffer buffer;
  for (;;) {
    beast::error_code ec = co_await ws.read(buffer);
    if (ec) break;
    if (ws.got_text())
      dispatch(run, link, std::string_view(static_cast<const char*>(buffer.data().data()), buffer.size()));
    buffer.consume(buffer.size());
  }
  link->reading = false;
  link->in_flight.clear();
  for (auto& weak : link->tasks)
    if (auto task = weak.lock()) abort_task(*link, *task);
  link->wake_writer.cancel();
  while (!link->writer_done) {
    beast::error_code woken;
    co_await link->writer_ended.async_wait(ec_into(woken));
  }
  link->stop_reading = nullptr;
}

// One connection attempt and, when it opens, the whole connection. True when it opened.
awaitable<bool> attempt(TunnelRun& run, const std::string& url) {
  auto address = parse_relay_url(url);
  if (!address) {
    tunnel_log()->warn("opds tunnel connect failed: {}", address.error());
    co_return false;
  }
  WebSocketClient ws(co_await net::this_coro::executor, run.tls);
  run.interrupt = [&ws] { ws.cut(); };
  WebSocketOptions options;
  options.connect_timeout = run.timing.connect_timeout;
  options.read_message_max = kRelayMessageLimit;
  options.write_buffer_bytes = kBodyChunk;
  auto opened = co_await ws.connect(*address, options);
  run.interrupt = nullptr;
  if (run.stop) co_return false;
  if (!opened) {
    tunnel_log()->warn("opds tunnel connect failed: {}", opened.error());
    co_return false;
  }
  run.connected = true;
  tunnel_log()->info("opds tunnel connected");
  co_await serve_connection(run, ws);
  run.connected = false;
  tunnel_log()->info("opds tunnel disconnected");
  co_return true;
}

awaitable<void> run_tunnel_session(TunnelRun& run) {
  auto ex = co_await net::this_coro::executor;
  const std::string url = run.relay_url + "?token=" + percent_encode(run.token);
  auto backoff = run.timing.first_backoff;
  net::steady_timer delay(ex);
  for (;;) {
    if (run.stop) co_return;
    if (co_await attempt(run, url)) backoff = run.timing.first_backoff;
    if (run.stop) co_return;
    delay.expires_after(backoff);
    run.interrupt = [&delay] { delay.cancel(); };
    beast::error_code woken;
    co_await delay.async_wait(ec_into(woken));
    run.interrupt = nullptr;
    if (run.stop) co_return;
    backoff = next_backoff(backoff, run.timing.max_backoff);
  }
}

}  // namespace

TunnelRun::TunnelRun(TunnelStartArgs args, TunnelTiming t)
    : relay_url(std::move(args.relay_url)),
      token(std::move(args.token)),
      authorization(tunnel_authorization(args.username.value_or(""), args.password.value_or(""))),
      local_base("http://127.0.0.1:" + std::to_string(args.local_port)),
      local_endpoint(net::ip::make_address_v4("127.0.0.1"), args.local_port),
      timing(t) {
  host_header = args.local_port == 80 ? "127.0.0.1" : "127.0.0.1:" + std::to_string(args.local_port);
}

TunnelRun::~TunnelRun() {
  if (thread_.joinable()) {
    ioc->stop();
    thread_.join();
  }
  kept_.clear();
  ioc.reset();  // drops every suspended task while what they point at still lives
}

void TunnelRun::launch() {
  spawn_logged(ioc->get_executor(), run_tunnel_session(*this));
  thread_ = std::thread([this] {
    name_this_thread("pln-tunnel");
    for (;;) {
      try {
        ioc->run();
        break;
      } catch (const std::exception& e) {
        tunnel_log()->error("opds tunnel: {}", e.what());
      }
    }
    done_ = true;
  });
}

void TunnelRun::request_stop() {
  stop = true;
  net::post(*ioc, [this] { on_stop(); });
}

void TunnelRun::on_stop() {
  if (interrupt) interrupt();
  if (auto l = link.lock()) l->wake_writer.cancel();
}

std::unique_ptr<beast::tcp_stream> TunnelRun::take_local() {
  while (!kept_.empty()) {
    KeptLocal kept = std::move(kept_.back());
    kept_.pop_back();
    if (Clock::now() - kept.since > kKeptLocalAge) continue;
    // A kept connection must have nothing to read: data or an end means the server is done with it.
    auto& s = kept.stream->socket();
    beast::error_code ec;
    char byte = 0;
    s.non_blocking(true, ec);
    s.receive(net::buffer(&byte, 1), tcp::socket::message_peek, ec);
    beast::error_code ignored;
    s.non_blocking(false, ignored);
    if (ec == net::error::would_block) return std::move(kept.stream);
  }
  return nullptr;
}

void TunnelRun::keep_local(std::unique_ptr<beast::tcp_stream> stream) {
  if (kept_.size() < kKeptLocal) kept_.push_back({std::move(stream), Clock::now()});
}

void to_json(Json& j, const TunnelStatus& s) { j = Json{{"running", s.running}, {"connected", s.connected}}; }

std::optional<std::string> tunnel_authorization(std::string_view username, std::string_view password) {
  std::string_view user = trim_unicode_space(username);
  if (user.empty() && password.empty()) return std::nullopt;
  return "Basic " + base64_encode(std::string(user) + ":" + std::string(password));
}

TunnelAgent::TunnelAgent() = default;
TunnelAgent::~TunnelAgent() = default;

namespace {
void reap(TunnelAgent& state) {
  std::erase_if(state.retired, [](const std::shared_ptr<TunnelRun>& r) { return r->finished(); });
}
void retire_running(TunnelAgent& state) {
  if (!state.running) return;
  state.running->request_stop();
  state.retired.push_back(std::move(state.running));
  state.running.reset();
}
}  // namespace

TunnelStatus opds_tunnel_start(TunnelAgent& state, TunnelStartArgs args) {
  reap(state);
  retire_running(state);
  auto run = std::make_shared<TunnelRun>(std::move(args), state.timing);
  run->launch();
  state.running = std::move(run);
  return {true, false};
}

TunnelStatus opds_tunnel_stop(TunnelAgent& state) {
  reap(state);
  retire_running(state);
  return {};
}

TunnelStatus opds_tunnel_status(TunnelAgent& state) {
  reap(state);
  if (!state.running) return {};
  return {true, state.running->connected.load()};
}

std::string_view relay_endpoint() { return PAGELIN_RELAY_URL; }

}  // namespace pln
