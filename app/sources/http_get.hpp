// One GET with libcurl: the program's user agent for MangaDex, a limit on the whole request and on the
// body, the system's certificates, no redirects to another scheme.
#pragma once
#include <chrono>
#include <cstdint>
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
};

// Fails on a transport error, a time-out or a body over the limit; any status is an answer.
Result<HttpAnswer> http_get(std::string_view url, const HttpGetOptions& options);

}  // namespace pln
