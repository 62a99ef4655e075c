// What the HTTP server's tests share: a sample handler, a server started on it, and a handler held
// until released.
#pragma once
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/http_server.hpp"

namespace pln::testing {

// /len/N answers N bytes; /echo answers the request body; /file answers the bytes of a file span.
inline HttpResponse sample_handler(HttpRequest& req) {
  std::string_view target = req.target();
  if (target.starts_with("/len/")) {
    HttpResponse r = http_text(200, std::string(std::stoul(std::string(target.substr(5))), 'x'));
    return r;
  }
  if (target == "/echo") {
    auto body = req.read_body();
    return body ? http_text(200, *body) : http_text(400, "bad body");
  }
  if (target == "/stream") {  // the body read in parts of at most 1000 bytes
    std::string body;
    char part[1000];
    for (;;) {
      auto n = req.read_body_part(part);
      if (!n) return http_text(400, n.error());
      if (*n == 0) return http_text(200, body);
      body.append(part, *n);
    }
  }
  return http_text(404, "Not found");
}

inline std::unique_ptr<HttpServer> start(HttpServerOptions options = {}, HttpHandler handler = sample_handler,
                                         std::vector<HttpRoute> rows = {}) {
  auto server =
      HttpServer::start(std::move(options), HttpRoutes{.rows = std::move(rows), .otherwise = std::move(handler)});
  EXPECT_TRUE(server) << server.error();
  return std::move(*server);
}

// A handler held until released, counting the requests that reached it.
struct Latch {
  std::mutex m;
  std::condition_variable cv;
  int inside = 0;
  int released = 0;

  HttpResponse hold() {
    std::unique_lock l(m);
    ++inside;
    cv.notify_all();
    cv.wait(l, [&] { return released > 0; });
    --released;
    --inside;
    return http_text(200, "done");
  }
  void wait_inside(int n) {
    std::unique_lock l(m);
    cv.wait(l, [&] { return inside >= n; });
  }
  void release(int n) {
    std::lock_guard l(m);
    released += n;
    cv.notify_all();
  }
};

}  // namespace pln::testing
