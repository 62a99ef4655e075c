// One GET with libcurl: the caller's user agent, a limit on the whole request and on the body (the
// transfer stops as soon as the body passes it), the system's certificates or the caller's, and
// redirects followed only over https, at most as many as the caller allows.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace pln {

struct HttpAnswer {
  long status = 0;
  std::string body;
};

struct HttpGetOptions {
  std::string user_agent;
  std::chrono::milliseconds total{60'000};
  std::uint64_t max_bytes = 20ull << 20;
  std::optional<std::filesystem::path> ca_file;  // trusted certificates instead of the system's (tests)
  int max_redirects = 0;                         // 0: a redirect is the answer
};

enum class HttpFault { Transport, TooLarge, Redirect };

struct HttpFailure {
  HttpFault fault = HttpFault::Transport;
  std::string text;
};

// Any status is an answer (the body of the last hop). Fails on a transport error, a time-out, a body over
// the limit, and a redirect that leaves https or comes once too often.
std::expected<HttpAnswer, HttpFailure> http_request(std::string_view url, const HttpGetOptions& options);

// The same with the failure as its text.
Result<HttpAnswer> http_get(std::string_view url, const HttpGetOptions& options);

}  // namespace pln
