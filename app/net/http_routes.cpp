/*
 * Picks the first row that fits a request's method and routed path, then either answers on the
 * event thread or returns work for a request thread. The guard goes ahead of the handlers, and
 * `guarded` tells the later work that it has already run, so it is not run twice.
 */
#include "net/http_routes.hpp"

namespace pln {

namespace {

struct Match {
  const HttpRoute* row = nullptr;  // none: no row takes the request
  std::string_view rest;
};

Match match_row(const HttpRoutes& routes, const HttpRequest& req) {
  std::string_view path = routed_path(req.target());
  for (const HttpRoute& row : routes.rows) {
    if (!row.method.empty() && row.method != req.method()) continue;
    // Trailing slashes are already gone from `path`, so a row "/files/" takes "/files/a" with rest
    // "a", but not a request for "/files/", which arrives here as "/files".
    if (row.path.ends_with('/') ? path.starts_with(row.path) : path == row.path)
      return {&row, path.substr(std::min(row.path.size(), path.size()))};
  }
  return {};
}

HttpResponse answer_unguarded(const HttpRoutes& routes, HttpRequest& req, Match m) {
  if (m.row) return m.row->handle(req, m.rest);
  if (routes.otherwise) return routes.otherwise(req);
  return http_text(404, "Not found");
}

HttpWork request_thread_work(const HttpRoutes& routes, Match m, bool guarded) {
  // The work keeps a reference to `routes` and, in `m`, a pointer into its rows and a view of the
  // request's target, so these must outlive it unchanged.
  return [&routes, m, guarded](HttpRequest& req) {
    if (!guarded && routes.guard)
      if (auto refusal = routes.guard(req)) return std::move(*refusal);
    return answer_unguarded(routes, req, m);
  };
}

}  // namespace

std::string_view routed_path(std::string_view target) {
  std::string_view path = target.substr(0, target.find_first_of("?#"));
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return path;
}

std::variant<HttpResponse, HttpWork> route_http_request(const HttpRoutes& routes, HttpRequest& req, bool quick) {
  Match m = match_row(routes, req);
  if (!quick || !m.row || !m.row->quick) return request_thread_work(routes, m, false);
  if (routes.guard)
    if (auto refusal = routes.guard(req)) return std::move(*refusal);
  HttpQuickAnswer answer = m.row->quick(req, m.rest);
  if (auto* now = std::get_if<HttpResponse>(&answer)) return std::move(*now);
  if (auto* later = std::get_if<HttpWork>(&answer)) return std::move(*later);
  return request_thread_work(routes, m, true);
}

}  // namespace pln
