/*
 * Builds the route table of the server: a guard, the rows and an answer for paths no row takes.
 * Catalogue rows go through `book_row`, which wraps each handler so that the client is noted along
 * with the answer; the other rows are added as they are and leave the client list alone. The
 * handlers that need the context hold a shared pointer to it, so it lives at least as long as they
 * do.
 */
#include "opds/router.hpp"

#include "opds/answers.hpp"
#include "opds/book_routes.hpp"
#include "opds/catalog.hpp"
#include "opds/guard.hpp"
#include "opds/paths.hpp"
#include "opds/remote_routes.hpp"

namespace pln {

namespace {

// Served as it stands, so an edit must keep it valid JSON.
constexpr std::string_view kCaps = R"({"features":["music","chapters","clear","volumes","rejected"]})";

// Whole seconds, rounded down: 1999 ms gives 1. A clock that cannot be read gives 0.
std::uint64_t now_seconds(const OpdsContext& ctx) {
  auto ms = ctx.clock->unix_ms();
  return ms ? *ms / 1000 : 0;
}

// What the settings show a client doing, and whether the request is a download.
struct Activity {
  std::string text;
  // Set only for the file row; the other activities leave it false.
  bool download = false;
};
using ActivityOf = Activity (*)(std::string_view rest);

// The client is still noted, but with an empty text.
Activity no_activity(std::string_view) { return {}; }
Activity browsing_library(std::string_view) { return {"Browsing the library"}; }
Activity browsing_series(std::string_view rest) { return {"Browsing " + decode_path_segment(rest)}; }
Activity downloading(std::string_view rest) {
  // Drops what stands before the first slash, so "12/Part3" shows as "Downloading Part3"; without
  // a slash the whole rest is shown. The cut comes before decoding, so a slash that appears only
  // once decoded is not taken for the separator.
  if (auto slash = rest.find('/'); slash != std::string_view::npos) rest = rest.substr(slash + 1);
  return {"Downloading " + decode_path_segment(rest), true};
}

// A client is known by its address and device name together. The disconnect row forgets it by the
// same pair, so both places must derive them alike.
void note_client(OpdsContext& ctx, const HttpRequest& req, const Activity& activity) {
  record_client(ctx.clients, peer_ip_text(req), request_device_name(req), now_seconds(ctx), activity.text,
                activity.download);
}

using BookHandler = HttpResponse (*)(OpdsContext&, HttpRequest&, std::string_view rest);
using BookQuick = HttpQuickAnswer (*)(const std::shared_ptr<OpdsContext>&, HttpRequest&, std::string_view rest);

// A catalogue row: its requests show in the client list, once, whichever thread answers them. The quick
// handler sees only reads.
HttpRoute book_row(const std::shared_ptr<OpdsContext>& ctx, std::string path, ActivityOf activity, BookHandler handle,
                   BookQuick quick = nullptr) {
  HttpRoute row{.path = std::move(path), .handle = [ctx, activity, handle](HttpRequest& req, std::string_view rest) {
                  // Noted before the handler runs, so a request that ends in an error shows too.
                  note_client(*ctx, req, activity(rest));
                  return handle(*ctx, req, rest);
                }};
  if (quick)
    row.quick = [ctx, activity, quick](HttpRequest& req, std::string_view rest) -> HttpQuickAnswer {
      // An empty answer leaves the request to the full handler above.
      if (req.method() != "GET" && req.method() != "HEAD") return std::monostate{};
      HttpQuickAnswer answer = quick(ctx, req, rest);
      // Noted only when there is an answer here; otherwise the full handler notes the request, and
      // it would count twice.
      if (!std::holds_alternative<std::monostate>(answer)) note_client(*ctx, req, activity(rest));
      return answer;
    };
  return row;
}

// This handler and its quick twin serve three rows: the empty path, /opds and /opds/catalog.
HttpResponse navigation(OpdsContext& ctx, HttpRequest&, std::string_view) { return navigation_feed(ctx); }
HttpQuickAnswer navigation_at_once(const std::shared_ptr<OpdsContext>& ctx, HttpRequest&, std::string_view) {
  return navigation_feed_at_once(*ctx);
}

}  // namespace

HttpRoutes opds_routes(const std::shared_ptr<OpdsContext>& ctx) {
  HttpRoutes routes;
  routes.guard = [ctx](HttpRequest& req) { return refuse_access(*ctx, req); };
  routes.rows = {
      {.method = "POST",
       .path = "/opds/disconnect",
       .handle =
           [ctx](HttpRequest& req, std::string_view) {
             forget_client(ctx->clients, peer_ip_text(req), request_device_name(req));
             return opds_json(200, R"({"ok":true})");
           }},
      {.path = "/opds/volumes", .handle = [ctx](HttpRequest&, std::string_view) { return volumes_answer(*ctx); }},
      {.path = "/opds/caps",
       .handle = [](HttpRequest&, std::string_view) { return opds_json(200, std::string(kCaps)); }},
  };
  for (auto& row : remote_routes(ctx)) routes.rows.push_back(std::move(row));
  // The handlers here capture nothing, which lets them turn into the plain function pointers
  // `book_row` takes; what they need comes in as arguments.
  auto book_rows = {
      book_row(
          ctx, "/opds/pse/", no_activity,
          [](OpdsContext& c, HttpRequest& req, std::string_view rest) { return serve_pse_page(c, req, rest); },
          [](const std::shared_ptr<OpdsContext>& c, HttpRequest& req, std::string_view rest) {
            return serve_pse_page_at_once(c, req, rest);
          }),
      book_row(ctx, "/opds/file/", downloading,
               [](OpdsContext& c, HttpRequest& req, std::string_view rest) { return serve_file_range(c, req, rest); }),
      book_row(ctx, "/opds/vcover/", no_activity,
               [](OpdsContext& c, HttpRequest&, std::string_view rest) { return serve_volume_cover(c, rest); }),
      book_row(ctx, "/opds/cover/", no_activity,
               [](OpdsContext& c, HttpRequest&, std::string_view rest) { return serve_series_cover(c, rest); }),
      book_row(
          ctx, "/opds/series/", browsing_series,
          [](OpdsContext& c, HttpRequest&, std::string_view rest) { return series_feed(c, decode_path_segment(rest)); },
          [](const std::shared_ptr<OpdsContext>& c, HttpRequest&, std::string_view rest) {
            // Decoded just as in the full handler, so both look for the same series.
            return series_feed_at_once(c, decode_path_segment(rest));
          }),
      book_row(ctx, "", browsing_library, navigation, navigation_at_once),
      book_row(ctx, "/opds", browsing_library, navigation, navigation_at_once),
      book_row(ctx, "/opds/catalog", browsing_library, navigation, navigation_at_once),
  };
  // The braces above make an initializer list, whose elements are const, so these rows are copied
  // where the remote's rows could be moved.
  for (const auto& row : book_rows) routes.rows.push_back(row);
  routes.otherwise = [ctx](HttpRequest& req) {
    // A client asking for an unknown path is noted too, with no activity text.
    note_client(*ctx, req, {});
    return opds_not_found();
  };
  return routes;
}

}  // namespace pln
