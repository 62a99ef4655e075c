// One io_context on a few threads runs the accept loop and every relay; a relay is two coroutines, one per
// direction, over a pipe they share, all on the pipe's own strand, so its TLS session and sockets need no
// lock. The books of handshakes and relays are shared by every strand under one lock; a pipe another strand
// closes is closed on its own.
#include "net/tls_relay.hpp"

#include "net/address_group.hpp"

// Boost 1.74's awaitable.hpp uses std::exchange without including it.
#include <utility>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/error.hpp>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/sha256.hpp"
#include "net/own_signature.hpp"

namespace pln {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;
// Every operation runs on a strand of the one io_context: its own executor type, not the type-erased default,
// spares every operation of a relayed request the erased executor's indirect calls.
using Executor = net::strand<net::io_context::executor_type>;
template <class T = void>
using awaitable = net::awaitable<T, Executor>;
using Socket = net::basic_stream_socket<tcp, Executor>;
using Acceptor = net::basic_socket_acceptor<tcp, Executor>;
using Timer =
    net::basic_waitable_timer<std::chrono::steady_clock, net::wait_traits<std::chrono::steady_clock>, Executor>;

void RelayPeers::put(const std::string& address, std::uint16_t port, RelayedPeer peer) {
  std::lock_guard hold(lock_);
  peers_[{address, port}] = std::move(peer);
}

void RelayPeers::drop(const std::string& address, std::uint16_t port) {
  std::lock_guard hold(lock_);
  peers_.erase({address, port});
}

std::optional<RelayedPeer> RelayPeers::find(std::string_view address, std::uint16_t port) const {
  std::lock_guard hold(lock_);
  auto it = peers_.find(std::pair{std::string(address), port});
  if (it == peers_.end()) return std::nullopt;
  return it->second;
}

std::size_t RelayPeers::size() const {
  std::lock_guard hold(lock_);
  return peers_.size();
}

namespace {

auto ec_into(beast::error_code& ec) { return net::redirect_error(net::use_awaitable_t<Executor>(), ec); }

// A client that doesn't take our close_notify is not waited for longer than this.
constexpr auto kCloseNotifyWait = std::chrono::seconds(5);

std::string openssl_error(std::string_view what) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (!code) return std::string(what);
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return std::string(what) + ": " + text;
}

struct FreeContext {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct FreeSsl {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};
using Context = std::unique_ptr<SSL_CTX, FreeContext>;

// Who the client is comes from the certificate's fingerprint alone (no chain, no names); the certificate must
// still be signed by the key the client proves it holds.
int verify_own_signature(X509_STORE_CTX* store, void*) {
  if (signed_by_own_key(X509_STORE_CTX_get0_cert(store))) return 1;
  X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_SIGNATURE_FAILURE);
  return 0;
}

Result<Context> load_identity(const TlsRelayOptions& options) {
  ERR_clear_error();
  Context context(SSL_CTX_new(TLS_server_method()));
  if (!context) return fail(openssl_error("no TLS context"));
  SSL_CTX* ctx = context.get();
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  // A client that drops the connection without close_notify has ended its stream like one that sends it, as a
  // half-closed TCP connection has: HTTP frames its own messages. Renegotiation would let a read need a write.
  SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_RENEGOTIATION);
  // A whole record, header and body, in one take from the bytes read.
  SSL_CTX_set_read_ahead(ctx, 1);
  const auto* cert = reinterpret_cast<const unsigned char*>(options.cert_der.data());
  if (options.cert_der.empty() ||
      SSL_CTX_use_certificate_ASN1(ctx, static_cast<int>(options.cert_der.size()), cert) != 1)
    return fail(openssl_error("the certificate can't be loaded"));
  const auto* key_bytes = reinterpret_cast<const unsigned char*>(options.key_der.data());
  EVP_PKEY* key = d2i_AutoPrivateKey(nullptr, &key_bytes, static_cast<long>(options.key_der.size()));
  if (!key) return fail(openssl_error("the private key can't be loaded"));
  const bool used = SSL_CTX_use_PrivateKey(ctx, key) == 1;
  EVP_PKEY_free(key);
  if (!used || SSL_CTX_check_private_key(ctx) != 1)
    return fail(openssl_error("the private key doesn't match the certificate"));
  if (options.ask_client_cert) {
    // A client certificate is asked for, not required; one that is sent must be signed by its own key.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_cert_verify_callback(ctx, verify_own_signature, nullptr);
    // A client that comes back resumes its session, certificate and all; without a context for the sessions
    // OpenSSL refuses that resumption with an internal error.
    static constexpr unsigned char kSessions[] = "pagelin tls front";
    SSL_CTX_set_session_id_context(ctx, kSessions, sizeof kSessions - 1);
  }
  return context;
}

std::optional<std::string> client_cert_sha256(SSL* ssl) {
  X509* cert = SSL_get1_peer_certificate(ssl);
  if (!cert) return std::nullopt;
  unsigned char* der = nullptr;
  const int n = i2d_X509(cert, &der);
  X509_free(cert);
  if (n <= 0 || !der) return std::nullopt;
  std::string hash = sha256_hex(std::string_view(reinterpret_cast<const char*>(der), static_cast<std::size_t>(n)));
  OPENSSL_free(der);
  return hash;
}

// The client's side of a relay. Asio reads the socket into a buffer of ours, OpenSSL takes its records from
// there through a BIO of ours and writes its records straight to the socket: one copy each way. The read is
// Asio's speculative one, which waits without changing the epoll set; a readiness wait changes it every time.
// An SSL call that can't go on says what it needs; `complete` provides it and tries again.
class TlsLeg {
 public:
  enum class Step { done, want_read, want_write, end, failed };

  TlsLeg(Socket socket, SSL_CTX* ctx)
      : socket_(std::move(socket)), ssl_(SSL_new(ctx)), in_(std::make_unique_for_overwrite<char[]>(kIn)) {
    beast::error_code ec;
    socket_.non_blocking(true, ec);
    BIO* bio = ssl_ && !ec ? BIO_new(bio_method()) : nullptr;
    if (!bio) {
      ssl_.reset();
      return;
    }
    BIO_set_data(bio, this);
    SSL_set_bio(ssl_.get(), bio, bio);
  }
  TlsLeg(const TlsLeg&) = delete;  // the BIO points at it
  TlsLeg& operator=(const TlsLeg&) = delete;

  SSL* native() const { return ssl_.get(); }
  Socket& socket() { return socket_; }
  // Bytes read from the socket that OpenSSL hasn't taken yet.
  std::size_t buffered() const { return in_end_ - in_begin_; }

  // One try of an SSL call that returns 1 on success.
  template <class Call>
  Step attempt(Call call) {
    if (!ssl_ || !socket_.is_open()) return Step::failed;
    // A stale error would make SSL_get_error report this call as failed. Clearing an empty queue still walks
    // all of it, so it is only cleared when it holds something.
    if (ERR_peek_error() != 0) ERR_clear_error();
    const int r = call(ssl_.get());
    if (r == 1) return Step::done;
    switch (SSL_get_error(ssl_.get(), r)) {
      case SSL_ERROR_WANT_READ: return Step::want_read;
      case SSL_ERROR_WANT_WRITE: return Step::want_write;
      case SSL_ERROR_ZERO_RETURN: return Step::end;
      default: ERR_clear_error(); return Step::failed;
    }
  }

  // Room for the next read of the socket, once OpenSSL has taken every byte of the last.
  net::mutable_buffer room() {
    in_begin_ = in_end_ = 0;
    return net::buffer(in_.get(), kIn);
  }
  // What that read gave; the end of the stream is kept for OpenSSL to see, not an error.
  bool took(std::size_t n, const beast::error_code& ec) {
    in_end_ = n;
    if (ec == net::error::eof) in_eof_ = true;
    return !ec || in_eof_;
  }

 private:
  // Room for a few full records, so an upload's records come in a few reads.
  static constexpr std::size_t kIn = 64 * 1024;

  static int bio_read(BIO* bio, char* out, std::size_t size, std::size_t* got) {
    auto& leg = *static_cast<TlsLeg*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    *got = std::min(size, leg.buffered());
    if (*got == 0) {
      if (!leg.in_eof_) BIO_set_retry_read(bio);
      return 0;
    }
    std::memcpy(out, leg.in_.get() + leg.in_begin_, *got);
    leg.in_begin_ += *got;
    return 1;
  }

  static int bio_write(BIO* bio, const char* bytes, std::size_t size, std::size_t* sent) {
    auto& leg = *static_cast<TlsLeg*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    beast::error_code ec;
    *sent = leg.socket_.write_some(net::buffer(bytes, size), ec);  // non-blocking: never waits
    if (ec == net::error::would_block || ec == net::error::try_again) BIO_set_retry_write(bio);
    return ec ? 0 : 1;
  }

  static long bio_ctrl(BIO* bio, int command, long, void*) {
    const auto& leg = *static_cast<const TlsLeg*>(BIO_get_data(bio));
    switch (command) {
      case BIO_CTRL_FLUSH: return 1;
      case BIO_CTRL_EOF:  // tells a closed connection from one that has nothing yet
        return leg.in_eof_ && leg.buffered() == 0;
      case BIO_CTRL_PENDING: return static_cast<long>(leg.buffered());
      default: return 0;
    }
  }

  static BIO_METHOD* bio_method() {
    static BIO_METHOD* const method = [] {
      BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "relay leg");
      if (m) {
        BIO_meth_set_read_ex(m, bio_read);
        BIO_meth_set_write_ex(m, bio_write);
        BIO_meth_set_ctrl(m, bio_ctrl);
        BIO_meth_set_create(m, [](BIO* bio) {
          BIO_set_init(bio, 1);
          return 1;
        });
      }
      return m;
    }();
    return method;
  }

  Socket socket_;
  std::unique_ptr<SSL, FreeSsl> ssl_;
  std::unique_ptr<char[]> in_;
  std::size_t in_begin_ = 0, in_end_ = 0;
  bool in_eof_ = false;
};

// Tries `call` until it is done, ends the stream or fails, reading or waiting for the socket as OpenSSL asks.
// Only the copy towards the server reads (and the handshake, before it starts): a write that asks to read
// first would race it, and can't happen since renegotiation is refused.
template <bool Reads, class Call>
awaitable<TlsLeg::Step> complete(TlsLeg& leg, Call call) {
  using Step = TlsLeg::Step;
  for (;;) {
    const auto step = leg.attempt(call);
    if (step == Step::want_read && Reads) {
      beast::error_code ec;
      const std::size_t n = co_await leg.socket().async_read_some(leg.room(), ec_into(ec));
      if (!leg.took(n, ec)) co_return Step::failed;
    } else if (step == Step::want_write) {
      beast::error_code ec;
      co_await leg.socket().async_wait(Socket::wait_write, ec_into(ec));
      if (ec) co_return Step::failed;
    } else {
      co_return step == Step::want_read ? Step::failed : step;
    }
  }
}

// Copy buffers kept for the next relays. A request of a few hundred bytes would otherwise pay for two fresh
// buffers of the full size, zero-filled, and the page faults behind them on every connection.
class BufferPool {
 public:
  BufferPool(std::size_t size, std::size_t keep) : size_(size), keep_(keep) {}

  class Lease {
   public:
    Lease(BufferPool& pool, std::unique_ptr<char[]> data) : pool_(pool), data_(std::move(data)) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() { pool_.give_back(std::move(data_)); }
    net::mutable_buffer buffer() const { return net::buffer(data_.get(), pool_.size_); }
    const char* data() const { return data_.get(); }

   private:
    BufferPool& pool_;
    std::unique_ptr<char[]> data_;
  };

  Lease take() {
    std::unique_lock hold(lock_);
    if (spare_.empty()) {
      hold.unlock();
      return Lease(*this, std::make_unique_for_overwrite<char[]>(size_));
    }
    auto data = std::move(spare_.back());
    spare_.pop_back();
    return Lease(*this, std::move(data));
  }

 private:
  void give_back(std::unique_ptr<char[]> data) {
    std::lock_guard hold(lock_);
    if (data && spare_.size() < keep_) spare_.push_back(std::move(data));
  }
  std::size_t size_, keep_;
  std::mutex lock_;
  std::vector<std::unique_ptr<char[]>> spare_;
};

struct Pipe;

// A handshake under way, or a relay past it, in the order they began.
struct Handshake {
  std::string ip;  // a relay's: its network (address_group)
  std::weak_ptr<Pipe> pipe;
  bool trusted = false;                           // a relay's client proved a trusted certificate
  std::chrono::steady_clock::time_point since{};  // a relay's handshake ended
};
using Handshakes = std::list<Handshake>;

// One relayed connection: the TLS leg, the plain leg, and what the two copies tell each other. All of it is
// touched on the pipe's strand only, but for `failed` and, under the books' lock, `handshake`.
struct Pipe {
  Pipe(Socket client, SSL_CTX* tls)
      : local(client.get_executor()),
        up_done(client.get_executor(), Timer::time_point::max()),
        limit(client.get_executor()),
        tls(std::move(client), tls) {}
  Socket local;
  Timer up_done;  // cancelled when the client → server copy has ended
  Timer limit;    // closes both legs when a handshake or a close takes too long
  TlsLeg tls;

  // Closes both legs after `wait` unless `cancel_limit` comes first.
  void close_after(std::chrono::steady_clock::duration wait, const std::shared_ptr<Pipe>& self) {
    limit.expires_after(wait);
    limit.async_wait([weak = std::weak_ptr<Pipe>(self)](beast::error_code ec) {
      if (auto p = weak.lock(); p && !ec) p->close();
    });
  }
  void cancel_limit() { limit.cancel(); }
  bool up_ended = false;
  std::atomic<bool> failed{false};
  std::atomic<bool> spoke{false};                 // the client sent something past its handshake
  std::optional<Handshakes::iterator> handshake;  // none once done, or once another took its place

  void close() {
    beast::error_code ignored;
    tls.socket().close(ignored);
    local.close(ignored);
  }
  // From another strand: closed on its own.
  static void close_from_afar(const std::shared_ptr<Pipe>& pipe) {
    net::post(pipe->local.get_executor(), [pipe] { pipe->close(); });
  }
};

// The most a TLS record carries: a read that took less ended a short message, such as a request.
constexpr std::size_t kFullRecord = 16 * 1024;

// Whether the TLS leg holds more than a read of `got` bytes has taken: bytes read from the socket and not yet
// decrypted, or, after a full record, bytes in the socket. A request costs no look at the socket.
bool more_waiting(Pipe& pipe, std::size_t got) {
  if (SSL_has_pending(pipe.tls.native()) || pipe.tls.buffered() > 0) return true;
  if (got < kFullRecord) return false;
  beast::error_code ec;
  return pipe.tls.socket().available(ec) > 0 && !ec;
}

// Client → server: decrypted bytes to the plain leg; the client's end of stream ends the plain leg's sending.
// A read gives one TLS record at most (16 KiB): records that have already arrived are gathered first, so an
// upload reaches the plain server in writes of up to the buffer's size, not one per record.
awaitable<> copy_up(std::shared_ptr<Pipe> pipe, BufferPool& pool) {
  const auto buffer = pool.take();
  const auto room = buffer.buffer();
  using Step = TlsLeg::Step;
  std::size_t n = 0;
  Step step = Step::done;
  for (;;) {
    std::size_t got = 0;
    step = co_await complete<true>(pipe->tls, [&](SSL* ssl) {
      return SSL_read_ex(ssl, static_cast<char*>(room.data()) + n, room.size() - n, &got);
    });
    n += got;
    if (got) pipe->spoke = true;
    if (step == Step::done && n < room.size() && more_waiting(*pipe, got)) continue;
    if (n) {
      beast::error_code wec;
      co_await net::async_write(pipe->local, net::buffer(buffer.data(), std::exchange(n, 0)), ec_into(wec));
      if (wec) {
        step = Step::failed;
        break;
      }
    }
    if (step != Step::done) break;
  }
  if (step == Step::end) {
    beast::error_code ignored;
    pipe->local.shutdown(tcp::socket::shutdown_send, ignored);
  } else {
    pipe->failed = true;
    pipe->close();
  }
  pipe->up_ended = true;
  pipe->up_done.cancel();
}

// Server → client: the plain leg's bytes encrypted back; its end of stream becomes the TLS close.
awaitable<> copy_down(std::shared_ptr<Pipe> pipe, BufferPool& pool) {
  using Step = TlsLeg::Step;
  const auto buffer = pool.take();
  beast::error_code ec;
  for (;;) {
    const std::size_t n = co_await pipe->local.async_read_some(buffer.buffer(), ec_into(ec));
    if (n) {
      // Done only once all n bytes are sent; a retry passes the same bytes, as OpenSSL requires.
      std::size_t written = 0;
      const auto step =
          co_await complete<false>(pipe->tls, [&](SSL* ssl) { return SSL_write_ex(ssl, buffer.data(), n, &written); });
      if (step != Step::done) {
        pipe->failed = true;
        break;
      }
    }
    if (ec) break;
  }
  if (ec == net::error::eof && !pipe->failed) {
    // Our close_notify only: waiting for the client's would keep the relay open for as long as it idles.
    SSL_set_shutdown(pipe->tls.native(), SSL_RECEIVED_SHUTDOWN);
    pipe->close_after(kCloseNotifyWait, pipe);
    co_await complete<false>(pipe->tls, [](SSL* ssl) { return SSL_shutdown(ssl); });
  }
  // Our server closes both ways when it ends its answer: what the client still sends has no reader.
  pipe->close();
}

}  // namespace

struct TlsRelay::Run {
  TlsRelayOptions options;
  std::shared_ptr<RelayPeers> peers;
  // The books, under `books`, outliving the relays that the io_context drops.
  std::mutex books;
  Handshakes handshakes, relays;
  std::unordered_map<std::string, std::size_t> handshakes_of, relays_of;  // by client address
  std::atomic<std::size_t> handshaking{0};
  Context tls;                        // outlives the legs that the io_context drops
  std::optional<BufferPool> buffers;  // outlives the copies that the io_context drops
  std::atomic<std::size_t> active{0};
  unsigned threads = std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, 4);
  std::optional<net::io_context> ioc{std::in_place, static_cast<int>(threads)};  // reset by stop: the relays
                                                                                 // still open are dropped
  std::optional<Acceptor> acceptor{std::in_place, net::make_strand(*ioc)};
  std::uint16_t port = 0;
  std::vector<std::thread> running;
  bool stopped = false;
};

namespace {

void count_down(std::unordered_map<std::string, std::size_t>& counts, const std::string& ip) {
  if (auto it = counts.find(ip); it != counts.end() && --it->second == 0) counts.erase(it);
}

// Takes a handshake out of the counts: done, or closed to make room. The books are held.
void end_handshake(TlsRelay::Run& run, Pipe& pipe) {
  if (!pipe.handshake) return;
  const auto at = *std::exchange(pipe.handshake, std::nullopt);
  count_down(run.handshakes_of, at->ip);
  run.handshakes.erase(at);
  --run.handshaking;
}

// Room for one more handshake, made only at the cap of all handshakes: the address holding the most gives up
// its oldest when it holds more than its share, so a flood from one address drops its own connections, while
// a burst from one address (a client opening many connections at once) goes through when nobody else waits;
// among addresses within their share the oldest of all goes. The books are held.
void make_room_for_handshake(TlsRelay::Run& run) {
  const std::size_t per_peer = std::max<std::size_t>(run.options.max_handshakes_per_peer, 1);
  const std::size_t cap = std::max<std::size_t>(run.options.max_handshakes, 1);
  if (run.handshakes.size() < cap) return;
  auto victim = run.handshakes.begin();
  auto most = std::max_element(run.handshakes_of.begin(), run.handshakes_of.end(),
                               [](const auto& a, const auto& b) { return a.second < b.second; });
  if (most != run.handshakes_of.end() && most->second > per_peer)
    victim = std::find_if(run.handshakes.begin(), run.handshakes.end(),
                          [&](const Handshake& h) { return h.ip == most->first; });
  if (victim == run.handshakes.end()) return;
  if (auto pipe = victim->pipe.lock()) {
    end_handshake(run, *pipe);
    Pipe::close_from_afar(pipe);  // its handshake fails at once
  }
}

// A relay past its handshake, counted while it copies; made with the books held.
struct Counted {
  TlsRelay::Run& run;
  Handshakes::iterator at;
  Counted(TlsRelay::Run& r, const std::string& network, const std::shared_ptr<Pipe>& pipe, bool trusted)
      : run(r),
        at(run.relays.insert(run.relays.end(), Handshake{network, pipe, trusted, std::chrono::steady_clock::now()})) {
    ++run.active;
    if (!trusted) ++run.relays_of[network];
  }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
  ~Counted() {
    std::lock_guard hold(run.books);
    --run.active;
    if (!at->trusted) count_down(run.relays_of, at->ip);
    run.relays.erase(at);
  }
};

// At the relay cap: room for a relay of `network` by the rule TlsRelayOptions states; false when there is
// none. Trusted relays are never closed, and are not counted in the networks' shares. The books are held.
bool make_room_for_relay(TlsRelay::Run& run, const std::string& network, bool trusted) {
  auto close = [](Handshake& r) {
    auto pipe = r.pipe.lock();
    if (!pipe || pipe->failed.exchange(true)) return false;
    Pipe::close_from_afar(pipe);  // closed once: its relay counts until its copies end
    return true;
  };
  const auto now = std::chrono::steady_clock::now();
  for (auto& r : run.relays)
    if (auto pipe = r.pipe.lock();
        !r.trusted && pipe && !pipe->spoke && now - r.since >= run.options.idle_grace && close(r))
      return true;
  const auto own = run.relays_of.find(network);
  const std::size_t held = own == run.relays_of.end() ? 0 : own->second;
  auto most = std::max_element(run.relays_of.begin(), run.relays_of.end(),
                               [](const auto& a, const auto& b) { return a.second < b.second; });
  if (most == run.relays_of.end() || (!trusted && most->second <= held + 1)) return false;
  for (auto& r : run.relays)
    if (!r.trusted && r.ip == most->first && close(r)) return true;
  return false;
}

awaitable<> relay(TlsRelay::Run& run, std::shared_ptr<Pipe> pipe, std::string ip) {
  beast::error_code ec;
  pipe->close_after(run.options.handshake_limit, pipe);
  const auto shaken = co_await complete<true>(pipe->tls, [](SSL* ssl) { return SSL_accept(ssl); });
  pipe->cancel_limit();
  std::optional<Counted> counted;
  const auto cert = shaken == TlsLeg::Step::done ? client_cert_sha256(pipe->tls.native()) : std::nullopt;
  const bool trusted = cert && run.options.trusted && run.options.trusted(*cert);
  const std::string network = address_group(ip);
  {
    std::lock_guard hold(run.books);
    const bool replaced = !pipe->handshake;
    end_handshake(run, *pipe);
    if (shaken == TlsLeg::Step::done && !replaced &&
        (run.active < run.options.max_relays || make_room_for_relay(run, network, trusted)))
      counted.emplace(run, network, pipe, trusted);
  }
  if (!counted) {
    pipe->close();
    co_return;
  }
  RelayedPeer peer{ip, cert};

  // The leg is named in the map before it connects: the plain server may look it up on accept.
  const tcp::endpoint server{net::ip::address_v4::loopback(), run.options.target_port};
  pipe->local.open(tcp::v4(), ec);
  if (!ec) pipe->local.bind({net::ip::address_v4::loopback(), 0}, ec);
  std::optional<std::pair<std::string, std::uint16_t>> mapped;
  if (!ec)
    if (auto local = pipe->local.local_endpoint(ec); !ec) {
      mapped.emplace(local.address().to_string(), local.port());
      run.peers->put(mapped->first, mapped->second, std::move(peer));
    }
  struct Unmap {
    RelayPeers& peers;
    std::optional<std::pair<std::string, std::uint16_t>> leg;
    ~Unmap() {
      if (leg) peers.drop(leg->first, leg->second);
    }
  } unmap{*run.peers, mapped};
  if (!ec) co_await pipe->local.async_connect(server, ec_into(ec));
  if (ec) {
    pipe->close();
    co_return;
  }
  pipe->local.set_option(tcp::no_delay(true), ec);

  net::co_spawn(pipe->local.get_executor(), copy_up(pipe, *run.buffers), net::detached);
  co_await copy_down(pipe, *run.buffers);
  while (!pipe->up_ended) co_await pipe->up_done.async_wait(ec_into(ec));
}

awaitable<> accept_loop(TlsRelay::Run& run) {
  Timer pause(run.acceptor->get_executor());
  for (;;) {
    beast::error_code ec;
    // Each connection on a strand of its own, so relays run side by side on the threads.
    Socket socket = co_await run.acceptor->async_accept(net::make_strand(*run.ioc), ec_into(ec));
    if (!run.acceptor->is_open()) co_return;
    if (ec) {
      // Out of descriptors, most likely: give the relays a moment to close some instead of spinning.
      pause.expires_after(std::chrono::milliseconds(20));
      co_await pause.async_wait(ec_into(ec));
      continue;
    }
    socket.set_option(tcp::no_delay(true), ec);
    const auto remote = socket.remote_endpoint(ec);
    std::string ip = ec ? std::string() : remote.address().to_string();
    auto pipe = std::make_shared<Pipe>(std::move(socket), run.tls.get());
    {
      std::lock_guard hold(run.books);
      make_room_for_handshake(run);
      pipe->handshake = run.handshakes.insert(run.handshakes.end(), Handshake{ip, pipe});
      ++run.handshakes_of[ip];
      ++run.handshaking;
    }
    const auto strand = pipe->local.get_executor();
    net::co_spawn(strand, relay(run, std::move(pipe), std::move(ip)), net::detached);
  }
}

Result<void> bind_listener(Acceptor& acceptor, const std::string& address, std::uint16_t port) {
  beast::error_code ec;
  const auto ip = net::ip::make_address(address, ec);
  if (ec) return fail(ec.message());
  const tcp::endpoint at(ip, port);
  acceptor.open(at.protocol(), ec);
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(at, ec);
  if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (!ec) acceptor.non_blocking(true, ec);
  if (ec) {
    beast::error_code ignored;
    acceptor.close(ignored);
    return fail(ec.message());
  }
  return {};
}

}  // namespace

TlsRelay::TlsRelay(std::unique_ptr<Run> run) : run_(std::move(run)) {}

Result<std::unique_ptr<TlsRelay>> TlsRelay::start(TlsRelayOptions options, std::shared_ptr<RelayPeers> peers) {
  auto run = std::make_unique<Run>();
  run->options = std::move(options);
  run->peers = std::move(peers);
  // Enough for a burst of short connections to find buffers ready; the rest go back to the system.
  run->buffers.emplace(run->options.buffer, std::min<std::size_t>(2 * run->options.max_relays, 16));
  run->tls = TRY(load_identity(run->options));
  if (auto fixed = bind_listener(*run->acceptor, run->options.address, run->options.port); !fixed) {
    if (run->options.port == 0) return fail(fixed.error());
    if (auto any = bind_listener(*run->acceptor, run->options.address, 0); !any) return fail(any.error());
  }
  beast::error_code ec;
  run->port = run->acceptor->local_endpoint(ec).port();
  if (ec) return fail(ec.message());
  net::co_spawn(run->acceptor->get_executor(), accept_loop(*run), net::detached);
  auto relay = std::unique_ptr<TlsRelay>(new TlsRelay(std::move(run)));
  // As many threads as could be made, one at least: stop() ends those.
  for (unsigned k = 0; k < relay->run_->threads; ++k) try {
      relay->run_->running.emplace_back([ioc = &*relay->run_->ioc] { ioc->run(); });
    } catch (const std::system_error& e) {
      if (relay->run_->running.empty()) return fail(std::string(kTlsRelayNoThread) + ": " + e.what());
      break;
    }
  return relay;
}

TlsRelay::~TlsRelay() { stop(); }

std::uint16_t TlsRelay::port() const { return run_->port; }

std::size_t TlsRelay::active() const { return run_->active; }

std::size_t TlsRelay::handshaking() const { return run_->handshaking; }

void TlsRelay::stop() {
  if (run_->stopped) return;
  run_->stopped = true;
  net::post(run_->acceptor->get_executor(), [run = run_.get()] {
    beast::error_code ignored;
    run->acceptor->close(ignored);
    run->ioc->stop();
  });
  for (auto& thread : run_->running) thread.join();
  run_->acceptor.reset();
  run_->ioc.reset();
}

}  // namespace pln
