// One server's route table: rows matched in order on the routed path, each with a handler for a request
// thread and, optionally, a quick handler that may answer on the event thread or hand what it learned on
// to the request thread, so that nothing is worked out twice.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "net/http_message.hpp"

namespace pln {

// A request thread's work for one request, carrying whatever the event thread learned of it.
using HttpWork = std::move_only_function<HttpResponse(HttpRequest&)>;

// A quick handler's verdict: an answer made now, the rest of the work for a request thread, or none (the
// row's handler does all of it there).
using HttpQuickAnswer = std::variant<std::monostate, HttpResponse, HttpWork>;

using HttpHandler = std::function<HttpResponse(HttpRequest&)>;
// `rest` is the routed path after the row's path (empty for an exact row).
using HttpRouteHandler = std::function<HttpResponse(HttpRequest&, std::string_view rest)>;
// Runs on an event thread, for requests without a body only: it must not wait on anything slow (a listing,
// a lock held for long, a disk that may stall).
using HttpQuickHandler = std::function<HttpQuickAnswer(HttpRequest&, std::string_view rest)>;

struct HttpRoute {
  std::string method;  // empty: any
  std::string path;    // the routed path exactly, or, ending in "/", every path that starts with it
  HttpRouteHandler handle;
  HttpQuickHandler quick;  // optional
};

struct HttpRoutes {
  std::vector<HttpRoute> rows;  // the first row that matches takes the request
  // Optional: runs once per request before any handler, on whichever thread comes first; an answer refuses
  // the request.
  std::function<std::optional<HttpResponse>(HttpRequest&)> guard;
  // A request no row takes: 404 "Not found" when empty.
  HttpHandler otherwise;
};

// The target cut at its first "?" or "#", every trailing "/" removed ("/" gives the empty path).
std::string_view routed_path(std::string_view target);

// What the server does with a complete head, on its event thread: an answer now, or the work for a request
// thread. `quick` is false for a request with a body, which only a request thread may read.
std::variant<HttpResponse, HttpWork> route_http_request(const HttpRoutes& routes, HttpRequest& req, bool quick);

}  // namespace pln
