// The program's one HTTP client: a request with its method, headers and body, followed through the
// redirects the caller's policy allows, with time-outs, a cap on the body while it arrives, and the body
// kept in memory or streamed to the caller with progress and cancel. Failures are kinds with the
// transport's words; each caller turns them into its own sentences.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/http_scope.hpp"

namespace pln {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// Which redirects are followed; every hop of a followed redirect is checked before it is requested.
struct RedirectPolicy {
  int max_hops = 0;                // 0: a redirect is itself the answer
  bool https_only = false;         // a redirect goes to https only
  bool same_origin = false;        // a redirect keeps the first address's scheme, host and port
  std::optional<HttpScope> scope;  // a redirect stays within these patterns
};

// HTTP Basic credentials, sent only to the origin of the request's first address.
struct BasicCredentials {
  std::string user;
  std::string password;
};

// A server certificate pinned by the SHA-256 of its DER (64 lower-case hexadecimal digits) instead of a
// chain and a name, and optionally a certificate of our own presented to the server.
struct PinnedTls {
  std::string fp;
  std::string client_cert_der;
  std::string client_key_der;  // PKCS#8
};

// A body read as it goes out: fills `into` and answers the bytes written, 0 at the end; none stops the
// request (it fails as Cancelled).
using BodyReader = std::function<std::optional<std::size_t>(std::span<char> into)>;

struct FetchRequest {
  std::string method = "GET";
  std::string url;
  HttpHeaders headers;
  std::optional<std::string> body;
  std::string user_agent;
  bool https_only = false;  // the first address too must be https
  RedirectPolicy redirects;
  std::chrono::milliseconds connect{15'000};
  std::chrono::milliseconds total{60'000};    // the whole request, redirects included; 0: none
  std::optional<std::chrono::seconds> stall;  // less than `stall_floor` bytes/s for this long ends it
  std::uint64_t stall_floor = 1024;
  std::uint64_t max_bytes = 20ull << 20;         // of the answer's body, checked while it arrives
  std::optional<std::filesystem::path> ca_file;  // trusted certificates instead of the system's (tests)
  bool decoded = false;                          // asks for any compression the client can undo
  std::optional<BasicCredentials> basic;
  // Instead of `body`: `body_length` bytes streamed from the reader, announced as Content-Length, sent
  // without waiting for "100 Continue".
  BodyReader body_reader;
  std::uint64_t body_length = 0;
  // Starts the streamed body again from its first byte; false when it can't. Asked when a kept connection
  // turned out closed after the body began and the request goes again on a new one.
  std::function<bool()> body_rewind;
  std::optional<PinnedTls> pinned;
  // Header names (any case) that, like Authorization, Proxy-Authorization and Cookie, go only to the origin
  // of the first address: a redirect to another scheme, host or port is requested without them, and a
  // 307/308 there (which would repeat the request as it was) is refused. A body never goes to another origin.
  std::vector<std::string> secret_headers;
};

// The final answer's status line and headers (names lower-cased).
struct HttpHead {
  long status = 0;
  std::string status_text;  // the words after the code; HTTP/2 sends none
  std::string url;          // of the last hop
  HttpHeaders headers;
  std::optional<std::uint64_t> length;  // announced by the server
};

struct FetchResponse {
  HttpHead head;
  std::string body;
};

enum class HttpFault {
  Transport,    // no answer or a broken one (`reason` is the transport's short text)
  Timeout,      // the connect or total time-out, or the stall limit
  Partial,      // the body ended before the length the server announced
  TooLarge,     // the body passed `max_bytes`
  Redirect,     // a redirect the policy refuses (`url` is where it pointed)
  TooManyHops,  // more redirects than `max_hops`
  Cancelled,    // the caller's cancel flag was set
  SinkFailed,   // the caller's sink refused a chunk
};

struct HttpFailure {
  HttpFault fault = HttpFault::Transport;
  std::string reason;             // the transport's short text ("Timeout was reached")
  std::string detail;             // its longer text when it has one ("Operation timed out after ..."), else `reason`
  std::string url;                // a refused redirect's address
  bool unreached = false;         // no connection was made: refused, unresolved or the connect time-out
  bool tls_refused = false;       // the server's certificate was refused (a pinned one that doesn't match)
  bool handshake_failed = false;  // the TLS handshake broke off otherwise (reset, or not TLS at all)
  bool head_received = false;     // the failure came after the answer's status line
};

template <class T>
using HttpResult = std::expected<T, HttpFailure>;

// Where a streamed body goes. All members optional.
struct HttpSink {
  std::function<void(const HttpHead&)> started;       // once, before the final answer's first chunk
  std::function<bool(std::string_view chunk)> write;  // false: the transfer ends with SinkFailed
  std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)> progress;
  const std::atomic<bool>* cancel = nullptr;  // set from another thread: the transfer ends soon after
  std::function<bool()> abort;                // asked while the transfer runs (at least once a second)
};

// One hop as the transport carries it out: no redirect followed, the body handed over as it arrives.
struct HttpHop {
  const FetchRequest* request = nullptr;
  std::string method, url;
  std::optional<std::string> body;
  std::string protocols;               // "https" or "http,https"
  std::chrono::milliseconds total{0};  // what is left of the request's; 0: none
  bool credentials = false;            // on the first address's origin: Basic credentials and secret headers go
  bool streamed = false;               // the request's body reader goes with this hop
};

// The request's headers as they go with this hop: off the first origin without the secret ones.
HttpHeaders hop_headers(const HttpHop& hop);
struct HopEvents {
  // The answer's head, before its first chunk (or at its end when it has none); false drops the body.
  std::function<bool(const HttpHead& head)> head;
  std::function<bool(std::string_view chunk)> data;  // false ends the transfer
  std::function<bool()> cancelled;
};
// The head and, for an answer with a Location header, its absolute target.
struct HopAnswer {
  HttpHead head;
  std::optional<std::string> location;
};
using HttpTransport = std::function<HttpResult<HopAnswer>(const HttpHop& hop, const HopEvents& events)>;

// The libcurl transport.
const HttpTransport& curl_transport();

// One kept connection: the requests made through its transport, one after another, reuse the connection
// to a host instead of opening a new one each time. Not for use from two threads at once.
class HttpSession {
 public:
  HttpSession();
  ~HttpSession();
  HttpSession(HttpSession&&) noexcept;
  HttpSession& operator=(HttpSession&&) noexcept;
  const HttpTransport& transport() const { return transport_; }

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
  HttpTransport transport_;
};

// The final answer's head; its body goes to the sink. Any status is an answer.
HttpResult<HttpHead> http_stream(const FetchRequest& request, const HttpSink& sink,
                                 const HttpTransport& transport = curl_transport());

// The final answer with its body.
HttpResult<FetchResponse> http_fetch(const FetchRequest& request, const std::atomic<bool>* cancel = nullptr,
                                     const HttpTransport& transport = curl_transport());

}  // namespace pln
