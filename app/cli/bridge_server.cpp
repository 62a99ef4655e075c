/*
 * Serves a browser page in place of the program's window: one handler answers each HTTP request,
 * while commands and events travel as JSON text over WebSockets. A request is tried first as a
 * WebSocket upgrade, then as a scheme route, and last as a file of the web root. An accepted
 * socket becomes a session that joins the hub; each message it reads goes to the command router,
 * and the answer returns under the message's id. Answers and events share the session's send
 * queue, which may be fed from any thread but is touched only on the socket's executor.
 */
#include "cli/bridge_server.hpp"

#include <spdlog/spdlog.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "core/ascii.hpp"
#include "core/json_parse.hpp"
#include "core/json_text.hpp"
#include "core/log.hpp"
#include "core/path_within.hpp"
#include "core/percent.hpp"
#include "core/static_mime.hpp"
#include "net/http_server.hpp"
#include "net/http_upgrade.hpp"
#include "net/scheme_http.hpp"
#include "platform/heap_hold.hpp"
#include "platform/read_file.hpp"
#include "platform/system.hpp"
#include "shell/plugins.hpp"
#include "shell/schemes.hpp"
#include "shell/startup.hpp"

namespace pln {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// 64 MiB, set on the stream before the first read; a longer message makes that read fail, which
// ends the session's reading.
constexpr std::size_t kMaxMessage = 64u << 20;        // one command's arguments
constexpr std::uint64_t kMaxStaticFile = 256u << 20;  // the largest file of the built front end

// Percent-decoding; nullopt for a broken escape or a NUL byte.
std::optional<std::string> url_decode(std::string_view s) {
  auto out = percent_decode(s);
  // A system call would end the path at the NUL, so "/a%00b" would be checked as one name and
  // opened as another.
  if (out && out->find('\0') != std::string::npos) return std::nullopt;
  return out;
}

// Declared ahead because the hub and the session refer to each other; Hub::emit is defined below
// the class, where send is known.
class WsSession;

// Forwards every event of the App to the connected sockets.
class Hub final : public Emitter {
 public:
  void emit(std::string_view name, const Json& payload) override;
  void add(const std::shared_ptr<WsSession>& s) {
    std::lock_guard l(mutex_);
    // Sessions never take themselves off the list; the dead ones are swept out whenever a new one
    // joins.
    std::erase_if(sessions_, [](auto& w) { return w.expired(); });
    sessions_.push_back(s);
  }

 private:
  std::mutex mutex_;
  // Weak, so the list never keeps a closed session alive.
  std::vector<std::weak_ptr<WsSession>> sessions_;
};

// One browser connection. It must be owned by a shared_ptr before start is called, since each
// pending operation holds a share of it; when no operation is pending and no owner is left, it is
// destroyed.
class WsSession : public std::enable_shared_from_this<WsSession>, public HttpUpgraded {
 public:
  WsSession(tcp::socket socket, PluginHost& host, Hub& hub) : ws_(std::move(socket)), host_(host), hub_(hub) {}

  // The server's stop, on the socket's thread: the waits end with an error and the session drops itself.
  void close() override { beast::get_lowest_layer(ws_).close(); }

  void start(http::request<http::empty_body> req) {
    ws_.read_message_max(kMaxMessage);
    ws_.async_accept(req, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return;
      // Joined only after the handshake succeeds, so no event is written to a socket that is not
      // yet a WebSocket.
      self->hub_.add(self);
      self->read();
    });
  }

  // Any thread: queue a text frame; writes happen one at a time on the socket's executor.
  void send(std::string text) {
    net::post(ws_.get_executor(), [self = shared_from_this(), text = std::move(text)]() mutable {
      // A send posted before the failure can still arrive after it; its text is dropped.
      if (self->closed_) return;
      self->queue_.push_back(std::move(text));
      // A size of 1 means no write was running. With A in flight, pushing B makes the size 2 and
      // starts nothing; A's completion pops A and writes B.
      if (self->queue_.size() == 1) self->write();
    });
  }

 private:
  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      // No further read is started, so this handler's share of the session is let go.
      if (ec) {
        self->closed_ = true;
        return;
      }
      std::string text = beast::buffers_to_string(self->buffer_.data());
      // Reads append to the buffer, so without this the next message would arrive joined to this
      // one.
      self->buffer_.consume(self->buffer_.size());
      self->handle(text);
      self->read();
    });
  }

  void reply(const Json& id, bool ok, const Json& value) {
    Json out = Json::object();
    out["id"] = id;
    put_answer(out, ok, value);
    send(json_text(out));
  }

  void handle(const std::string& text) {
    auto parsed = parse_json_unique_keys(text);
    if (parsed.fault == JsonFault::RepeatedKey) {
      // Answered under the message's id, read as a plain parse would, so the caller's call ends.
      Json loose = Json::parse(text, nullptr, false);
      // The lenient parse yields a non-object when the text is broken further on; the id is then
      // null.
      reply(loose.is_object() && loose.contains("id") ? loose["id"] : Json(nullptr), false,
            Json(repeated_key_sentence(parsed.key)));
      return;
    }
    Json msg = std::move(parsed.value);
    // The fault and the object check come first because the lookups after them need a parsed
    // object.
    if (parsed.fault != JsonFault::None || !msg.is_object() || !msg.contains("id") || !msg.contains("cmd") ||
        !msg["cmd"].is_string()) {
      reply(msg.is_object() && msg.contains("id") ? msg["id"] : Json(nullptr), false,
            Json("The message is not a valid command."));
      return;
    }
    Json id = msg["id"];
    std::string cmd = msg["cmd"].get<std::string>();
    // Absent and null arguments both become {}.
    Json args = msg.contains("args") && !msg["args"].is_null() ? msg["args"] : Json::object();
    // A command may finish long after its socket is gone. The weak pointer lets the session end
    // meanwhile, and the late answer is dropped.
    std::weak_ptr<WsSession> weak = weak_from_this();
    // Plugin commands pass the window's capability list, as in the program's own window.
    route_command(host_, main_window_capabilities(), cmd, args, Resolver([weak, id](bool ok, const Json& value) {
                    if (auto self = weak.lock()) self->reply(id, ok, value);
                  }));
  }

  void write() {
    ws_.text(true);
    // The buffer only points at the front string, which therefore stays queued until the write
    // completes; a deque's push_back does not move its elements.
    ws_.async_write(net::buffer(queue_.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) {
        self->closed_ = true;
        self->queue_.clear();
        return;
      }
      self->queue_.pop_front();
      if (!self->queue_.empty()) self->write();
    });
  }

  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  std::deque<std::string> queue_;
  // Set and read only in handlers on the socket's executor, so it needs no lock.
  bool closed_ = false;
  PluginHost& host_;
  Hub& hub_;
};

// The text is built once for all sockets. Strong pointers are gathered under the lock and used
// after it, so sending, or destroying a session whose last share is held here, never happens with
// the mutex held.
void Hub::emit(std::string_view name, const Json& payload) {
  Json msg = Json::object();
  msg["event"] = name;
  msg["payload"] = payload;
  std::string text = json_text(msg);
  std::vector<std::shared_ptr<WsSession>> live;
  {
    std::lock_guard l(mutex_);
    for (auto& w : sessions_)
      if (auto s = w.lock()) live.push_back(std::move(s));
  }
  for (auto& s : live) s->send(text);
}

// What every request shares.
struct BridgeContext {
  const BridgeOptions& options;
  PluginHost& host;
  Hub& hub;
  const SchemeTable& schemes;
};

HttpResponse plain(unsigned status, std::string_view type, std::string body) {
  HttpResponse res;
  res.status = status;
  res.headers = {{"Content-Type", std::string(type)}, {"Cache-Control", "no-store"}};
  res.body = std::move(body);
  return res;
}

bool is_websocket_upgrade(const HttpRequest& req) {
  auto upgrade = req.header("Upgrade");
  return req.method() == "GET" && upgrade && ascii_iequals(*upgrade, "websocket");
}

// Runs on a request thread: the scheme handler may decode and scale images there.
HttpResponse answer_scheme(const BridgeContext& ctx, const HttpRequest& req, std::string_view scheme, std::string uri) {
  return http_response_from(ctx.schemes.answer(scheme, scheme_request_from(req, std::move(uri))));
}

// The upgrade is tested first because it is itself a GET and would otherwise be looked up as a
// file.
HttpResponse answer_bridge(const BridgeContext& ctx, HttpRequest& req) {
  std::string_view target = req.target();
  if (is_websocket_upgrade(req)) {
    std::string_view path = target.substr(0, target.find('?'));
    if (path != "/ws" || !bridge_token_matches(target, ctx.options.token)) return plain(403, "text/plain", "Forbidden");
    HttpResponse res;
    // Runs after this function has returned, so it captures only the context, which lives in
    // serve_bridge's frame until the process ends.
    res.upgrade = [&ctx](HttpUpgrade& up) {
      auto session = std::make_shared<WsSession>(std::move(up.socket), ctx.host, ctx.hub);
      up.session = session;
      session->start(std::move(up.request));
    };
    return res;
  }
  if (req.method() != "GET" && req.method() != "HEAD") return plain(405, "text/plain", "Method not allowed");
  for (std::string_view scheme : {"reader", "music"})
    if (auto uri = bridge_scheme_uri(target, scheme)) {
      if (!bridge_token_matches(target, ctx.options.token)) return plain(403, "text/plain", "Forbidden");
      return answer_scheme(ctx, req, scheme, std::move(*uri));
    }
  auto file = bridge_file_for(ctx.options.web_root, target);
  if (file.empty()) return plain(404, "text/plain", "Not found");
  auto body = read_regular_file(file, kMaxStaticFile);
  if (!body) return plain(404, "text/plain", "Not found");
  return plain(200, static_file_mime(file.extension().string()), std::move(*body));
}

}  // namespace

bool bridge_token_matches(std::string_view target, std::string_view expected) {
  auto q = target.find('?');
  // A configured token that is too short, the empty default included, matches nothing.
  if (q == std::string_view::npos || expected.size() < kMinBridgeTokenLength) return false;
  std::string_view query = target.substr(q + 1);
  std::optional<std::string> given;
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    if (pair.starts_with("token=")) {
      if (given) return false;  // two tokens: refuse rather than pick one
      // 6 is the length of "token=". Only the value is decoded, so a token with escaped characters
      // still matches.
      given = url_decode(pair.substr(6));
      if (!given) return false;
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  // The loop below indexes both strings by the expected length, so the sizes must agree first.
  if (!given || given->size() != expected.size()) return false;
  unsigned char diff = 0;
  // Any differing byte leaves a bit set in diff, and the loop never stops early, so its time does
  // not tell where the first difference lies.
  for (std::size_t i = 0; i < expected.size(); ++i) diff |= static_cast<unsigned char>((*given)[i] ^ expected[i]);
  return diff == 0;
}

std::optional<std::string> bridge_scheme_uri(std::string_view target, std::string_view scheme) {
  auto q = target.find('?');
  std::string_view path = target.substr(0, q);
  const std::string route = "/" + std::string(scheme);
  // The whole path is compared, so "/reader/x" is not this route and falls through to the files.
  if (path != route + "/" && path != route) return std::nullopt;
  std::string query;
  std::string_view rest = q == std::string_view::npos ? std::string_view{} : target.substr(q + 1);
  rest = rest.substr(0, rest.find('#'));
  while (!rest.empty()) {
    auto amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    if (!pair.starts_with("token=") && !pair.empty()) {
      if (!query.empty()) query += '&';
      query += pair;
    }
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return std::string(scheme) + "://localhost/?" + query;
}

std::filesystem::path bridge_file_for(const std::filesystem::path& web_root, std::string_view target) {
  namespace fs = std::filesystem;
  // Cut before decoding, so an escaped "%3F" stays part of the file name instead of starting a
  // query.
  std::string_view raw = target.substr(0, target.find_first_of("?#"));
  auto decoded = url_decode(raw);
  if (!decoded || decoded->empty() || decoded->front() != '/') return {};
  std::string rel = decoded->substr(1);
  if (rel.empty()) rel = "index.html";
  fs::path p(rel);
  // Checked on the decoded path, so "/%2e%2e/x" is refused just as "/../x" is.
  for (const auto& part : p)
    if (part == ".." || part == ".") return {};
  auto root = canonical_or_none(web_root);
  if (!root) return {};
  // Joining an absolute path replaces the root: "//etc/hosts" leaves "/etc/hosts" here, and the
  // containment check below is what turns it down.
  auto full = canonical_or_none(*root / p);
  std::error_code ec;
  if (!full || !fs::is_regular_file(*full, ec)) return {};
  // Symbolic links must not lead outside the served folder either.
  if (!path_within(*root, *full)) return {};
  return *full;
}

// The locals are built in order of dependence: the app emits into the hub, the host refers to the
// app, and the context to the host, hub and schemes. The server's threads use them by reference,
// so they must stay in place while it runs.
int serve_bridge(const BridgeOptions& options, const std::function<void(std::uint16_t)>& on_ready) {
  Hub hub;
  App app(hub, resolve_user_folders());
  app.workers().on_idle_end([] { give_back_freed_heap(); });  // as the program does
  prepare_app(app);
  NoWindowControl window;    // the browser page stands in for the window
  EventListeners listeners;  // the page listens through its own socket instead
  PluginHost host{app, window, listeners};

  SchemeTable schemes;
  register_scheme_handlers(app, schemes);
  BridgeContext ctx{options, host, hub, schemes};
  HttpServerOptions http;
  http.port = options.port;
  http.max_body = 0;       // the bridge takes no request bodies; commands travel over the WebSocket
  http.event_threads = 1;  // every WebSocket session on one thread, so commands arrive one at a time as before
  // One handler for every path: an upgrade is told apart by its header, whatever its path.
  auto server =
      HttpServer::start(http, HttpRoutes{.otherwise = [&ctx](HttpRequest& req) { return answer_bridge(ctx, req); }});
  if (!server) {
    logger("app_lib::bridge")->error("bridge: could not listen on 127.0.0.1:{}: {}", options.port, server.error());
    return 1;
  }
  // A loop of its own for this thread, which only waits for a signal while the server's threads do
  // the work.
  net::io_context signal_loop(1);
  net::signal_set signals(signal_loop, SIGINT, SIGTERM);
  // Registered before the port is announced, so a signal sent as soon as the caller reads it is
  // already caught. The pending wait also keeps run() from returning at once.
  signals.async_wait([&](beast::error_code, int) { signal_loop.stop(); });
  // The server's own port is passed on, since the one asked for may be 0.
  on_ready((*server)->port());
  signal_loop.run();
  // Commands may still run on workers that would answer into the stopped loop: end here.
  std::fflush(stdout);
  // Skips destructors, so nothing a running worker refers to is torn down under it; it need not
  // flush stdio either, hence the flush above.
  std::_Exit(0);
}

}  // namespace pln
