// What the program's HTTP server hands a handler and takes back: the request as read, and the answer.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "platform/unique_fd.hpp"

namespace pln {

struct HttpHeader {
  std::string name;
  std::string value;
};

// A part of an open file sent as the body.
struct HttpFileBody {
  UniqueFd fd;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  // Optional: told the bytes sent so far after each part went out, on the server's event thread (keep it
  // quick); false breaks the answer off.
  std::function<bool(std::uint64_t sent)> progress;
};

// A connection handed over after its upgrade request (WebSocket); see net/http_upgrade.hpp.
struct HttpUpgrade;

struct HttpResponse {
  unsigned status = 200;
  std::vector<HttpHeader> headers;  // headers holding CR, LF or NUL are dropped
  // No body, bytes, or a file span. A HEAD answer never carries one; with no body, a Content-Length
  // header given here is sent as it is (HEAD of a file).
  std::variant<std::monostate, std::string, HttpFileBody> body;
  // Set: the connection leaves the server and is given to this on the event thread.
  std::function<void(HttpUpgrade&)> upgrade;
};

HttpResponse http_text(unsigned status, std::string body);  // text/plain; charset=UTF-8

class HttpRequest {
 public:
  virtual ~HttpRequest() = default;
  virtual std::string_view method() const = 0;
  virtual std::string_view target() const = 0;  // raw, as sent
  virtual unsigned version() const = 0;         // 10 or 11
  virtual const std::vector<HttpHeader>& headers() const = 0;
  // The peer's address without port; none when the connection has none.
  virtual const std::optional<std::string>& peer_ip() const = 0;
  // The peer's port (a TLS front's leg names its client by it); none when the connection has none.
  virtual std::optional<std::uint16_t> peer_port() const { return std::nullopt; }
  // The body, read now and whole; an error when it is larger than the server's limit, malformed, or slower
  // than the I/O time-out. A body never asked for is skipped before the next request.
  virtual Result<std::string> read_body() = 0;
  // The same with a limit of the caller's: a longer body is an error.
  virtual Result<std::string> read_body(std::size_t limit);
  // The next part of the body into `into` (at most its size), read as it arrives and never held whole; 0
  // at its end. An error when it is malformed or slower than the I/O time-out. A body left half read ends
  // the connection after the answer.
  virtual Result<std::size_t> read_body_part(std::span<char> into);

  // The first header of this name (ASCII case ignored).
  std::optional<std::string_view> header(std::string_view name) const;
};

}  // namespace pln
