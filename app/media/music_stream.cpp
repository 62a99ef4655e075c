/*
 * Starts a local HTTP server once and gives out its base URL, so that songs can be fetched over
 * plain HTTP. Each matching request is rewritten as a music: request, passed to `answer`, and its
 * response turned back into HTTP.
 */
#include "media/music_stream.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "core/log.hpp"
#include "core/random_token.hpp"
#include "net/scheme_http.hpp"

namespace pln {

Result<std::string> music_stream_base(MusicStream& state, std::function<SchemeResponse(const SchemeRequest&)> answer) {
  // Later calls reuse the running server and ignore their `answer`. The state is tested and set
  // without a lock here, so the caller must hold one.
  if (state.base) return *state.base;
  const std::string path = "/music/" + random_token() + "/";
  HttpServerOptions options;
  options.address = "127.0.0.1";
  // Port 0 lets the system pick a free port, read back below.
  options.port = 0;
  options.max_body = 0;
  HttpRoutes routes;
  // Tags and files are read on a request thread; anything but the one path answers an empty 404.
  routes.otherwise = [path, answer = std::move(answer)](HttpRequest& req) -> HttpResponse {
    std::string_view target = req.target();
    auto q = target.find('?');
    // The random token is part of this path, so a request must know the base URL to match.
    if (target.substr(0, q) != path) return HttpResponse{404, {}, std::string(), {}};
    std::string query(q == std::string_view::npos ? std::string_view{} : target.substr(q + 1));
    query = query.substr(0, query.find('#'));
    SchemeRequest request = scheme_request_from(req, "music://localhost/?" + query);
    SchemeResponse response = answer(request);
    // The status, the range asked and the size only: the query names files.
    auto log = logger("app_lib::schemes");
    if (log->should_log(spdlog::level::debug)) {
      auto range = req.header("Range");
      log->debug("music stream answered {}{} with {} bytes", response.status,
                 range ? " for " + std::string(range->substr(0, 64)) : std::string(), response.body_size());
    }
    return http_response_from(std::move(response));
  };
  auto server = TRY(HttpServer::start(options, std::move(routes)));
  std::string base = fmt::format("http://127.0.0.1:{}{}", server->port(), path);
  // Stored only after a successful start: a failure leaves the state unset and the next call tries
  // again.
  state.server = std::move(server);
  state.base = base;
  return base;
}

}  // namespace pln
