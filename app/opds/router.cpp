#include "opds/router.hpp"

#include "opds/answers.hpp"
#include "opds/book_routes.hpp"
#include "opds/catalog.hpp"
#include "opds/guard.hpp"
#include "opds/paths.hpp"
#include "opds/remote_routes.hpp"

namespace pln {

namespace {

constexpr std::string_view kCaps = R"({"features":["music","chapters","clear","volumes","rejected"]})";

std::uint64_t now_seconds(const OpdsContext& ctx) {
  auto ms = ctx.clock->unix_ms();
  return ms ? *ms / 1000 : 0;
}

// What the settings show a client doing, and whether the request is a download.
std::pair<std::string, bool> activity_of(std::string_view path) {
  if (path.starts_with("/opds/file/")) {
    std::string_view rest = path.substr(11);
    if (auto slash = rest.find('/'); slash != std::string_view::npos) rest = rest.substr(slash + 1);
    return {"Downloading " + decode_path_segment(rest), true};
  }
  if (path.starts_with("/opds/series/")) return {"Browsing " + decode_path_segment(path.substr(13)), false};
  if (path.empty() || path == "/opds" || path == "/opds/catalog") return {"Browsing the library", false};
  return {"", false};
}

void note_client(OpdsContext& ctx, const HttpRequest& req, std::string_view path) {
  auto [activity, download] = activity_of(path);
  record_client(ctx.clients, peer_ip_text(req), request_device_name(req), now_seconds(ctx), activity, download);
}

}  // namespace

HttpResponse route_opds_request(OpdsContext& ctx, HttpRequest& req) {
  if (auto refusal = refuse_access(ctx, req)) return std::move(*refusal);
  std::string_view path = normalised_path(req.target());
  std::string_view method = req.method();

  if (method == "POST" && path == "/opds/disconnect") {
    forget_client(ctx.clients, peer_ip_text(req), request_device_name(req));
    return opds_json(200, R"({"ok":true})");
  }
  if (path == "/opds/volumes") return volumes_answer(ctx);
  if (path == "/opds/caps") return opds_json(200, std::string(kCaps));
  if (auto remote = remote_route(ctx, req, method, path)) return std::move(*remote);

  note_client(ctx, req, path);
  auto after = [&](std::string_view prefix) -> std::optional<std::string_view> {
    if (!path.starts_with(prefix)) return std::nullopt;
    return path.substr(prefix.size());
  };
  if (auto rest = after("/opds/pse/")) return serve_pse_page(ctx, req, *rest);
  if (auto rest = after("/opds/file/")) return serve_file_range(ctx, req, *rest);
  if (auto rest = after("/opds/vcover/")) return serve_volume_cover(ctx, *rest);
  if (auto rest = after("/opds/cover/")) return serve_series_cover(ctx, *rest);
  if (auto rest = after("/opds/series/")) return series_feed(ctx, decode_path_segment(*rest));
  if (path.empty() || path == "/opds" || path == "/opds/catalog") return navigation_feed(ctx);
  return opds_not_found();
}

std::optional<HttpResponse> route_opds_request_at_once(OpdsContext& ctx, HttpRequest& req) {
  if (req.method() != "GET" && req.method() != "HEAD") return std::nullopt;
  std::string_view path = normalised_path(req.target());
  const bool page = path.starts_with("/opds/pse/"), feed = path.starts_with("/opds/series/"),
             root = path.empty() || path == "/opds" || path == "/opds/catalog";
  if (!page && !feed && !root) return std::nullopt;
  if (auto refusal = refuse_access(ctx, req)) return std::move(*refusal);
  std::optional<HttpResponse> answer = page   ? serve_pse_page_at_once(ctx, req, path.substr(10))
                                       : feed ? series_feed_at_once(ctx, decode_path_segment(path.substr(13)))
                                              : navigation_feed_at_once(ctx);
  if (answer) note_client(ctx, req, path);
  return answer;
}

}  // namespace pln
