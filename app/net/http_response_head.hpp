// The head of an answer as the HTTP server writes it: the status line, the date, the handler's headers
// that are safe to send, and the framing (length or chunks) and connection headers.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/http_message.hpp"

namespace pln {

struct ResponseFraming {
  std::uint64_t length = 0;  // of the body
  bool has_body = false;
  bool chunked = false;
  bool head_only = false;  // a HEAD request: its length is that of the body left out
  bool keep_alive = false;
  unsigned version = 11;  // the request's
};

// Whether a body goes in chunks: on HTTP/1.1 from 32 KiB on, unless the request's TE header asks for
// identity or chunked (the one with the highest non-zero weight, the first on a tie).
bool answer_chunked(std::uint64_t length, unsigned version, std::optional<std::string_view> te);

// Up to and with the blank line. Headers holding CR, LF or NUL are left out, and so are a body's own
// Content-Length and Transfer-Encoding: the server frames the body itself.
std::string response_head(const HttpResponse& res, const ResponseFraming& framing);

}  // namespace pln
