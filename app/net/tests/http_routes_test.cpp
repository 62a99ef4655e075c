// The route table on its own: which row takes a request, what runs on the event thread and what on a
// request thread, and that the guard runs once whichever way the request goes.
#include "net/http_routes.hpp"

#include <gtest/gtest.h>

namespace pln {
namespace {

class FakeRequest : public HttpRequest {
 public:
  FakeRequest(std::string method, std::string target) : method_(std::move(method)), target_(std::move(target)) {}
  std::string_view method() const override { return method_; }
  std::string_view target() const override { return target_; }
  unsigned version() const override { return 11; }
  const std::vector<HttpHeader>& headers() const override { return headers_; }
  const std::optional<std::string>& peer_ip() const override { return peer_; }
  Result<std::string> read_body() override { return std::string(); }

 private:
  std::string method_, target_;
  std::vector<HttpHeader> headers_;
  std::optional<std::string> peer_;
};

std::string body_of(const HttpResponse& r) { return std::to_string(r.status) + " " + std::get<std::string>(r.body); }

// Every handler says who answered; the guard refuses targets asking for it and counts its runs.
HttpRoutes sample_routes(int& guards) {
  auto says = [](std::string who) {
    return [who](HttpRequest&, std::string_view rest) { return http_text(200, who + "(" + std::string(rest) + ")"); };
  };
  HttpRoutes routes;
  routes.guard = [&guards](HttpRequest& req) -> std::optional<HttpResponse> {
    ++guards;
    if (req.target().ends_with("?deny")) return http_text(403, "Forbidden");
    return std::nullopt;
  };
  routes.rows = {
      {.path = "/exact", .handle = says("exact")},
      {.method = "POST", .path = "/posted", .handle = says("posted")},
      {.path = "/below/",
       .handle = says("below"),
       .quick = [](HttpRequest&, std::string_view rest) -> HttpQuickAnswer {
         if (rest == "now") return http_text(200, "quick");
         if (rest.starts_with("later")) {
           std::string learned = "learned " + std::string(rest);  // what the request thread must not redo
           return HttpWork([learned](HttpRequest&) { return http_text(200, learned); });
         }
         return std::monostate{};
       }},
      {.path = "/below/shadowed", .handle = says("never")},
  };
  return routes;
}

TEST(HttpRoutes, RowsQuickAnswersAndRequestThreadWork) {
  struct Case {
    const char* method;
    const char* target;
    bool quick;           // false: the request has a body
    const char* at_once;  // answered on the event thread, or empty
    const char* later;    // answered by the request thread's work, or empty
  } cases[] = {
      {"GET", "/exact", true, "", "200 exact()"},
      {"GET", "/exact/?x=1#y", true, "", "200 exact()"},  // query, fragment and trailing slashes cut
      {"GET", "/exactly", true, "", "404 Not found"},
      {"GET", "/exact/more", true, "", "404 Not found"},
      {"POST", "/posted", true, "", "200 posted()"},
      {"GET", "/posted", true, "", "404 Not found"},  // a row of another method does not take it
      {"GET", "/below", true, "", "404 Not found"},   // a prefix row needs its slash
      {"GET", "/below/now", true, "200 quick", ""},
      {"HEAD", "/below/now?page=2", true, "200 quick", ""},
      {"GET", "/below/later/x", true, "", "200 learned later/x"},
      {"GET", "/below/declined", true, "", "200 below(declined)"},
      {"GET", "/below/shadowed", true, "", "200 below(shadowed)"},  // the first row that matches wins
      {"POST", "/below/now", false, "", "200 below(now)"},          // a body: straight to the handler
      {"GET", "/below/now?deny", true, "403 Forbidden", ""},
      {"GET", "/exact?deny", true, "", "403 Forbidden"},
      {"GET", "/nowhere?deny", true, "", "403 Forbidden"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    int guards = 0;
    HttpRoutes routes = sample_routes(guards);
    FakeRequest req(c.method, c.target);
    auto step = route_http_request(routes, req, c.quick);
    if (*c.at_once) {
      ASSERT_TRUE(std::holds_alternative<HttpResponse>(step));
      EXPECT_EQ(body_of(std::get<HttpResponse>(step)), c.at_once);
    } else {
      ASSERT_TRUE(std::holds_alternative<HttpWork>(step));
      EXPECT_EQ(body_of(std::get<HttpWork>(step)(req)), c.later);
    }
    EXPECT_EQ(guards, 1);
  }
}

TEST(HttpRoutes, OtherwiseTakesWhatNoRowTakes) {
  HttpRoutes routes{.otherwise = [](HttpRequest& req) { return http_text(410, std::string(req.target())); }};
  FakeRequest req("GET", "/anything?at=all");
  auto step = route_http_request(routes, req, true);
  ASSERT_TRUE(std::holds_alternative<HttpWork>(step));
  EXPECT_EQ(body_of(std::get<HttpWork>(step)(req)), "410 /anything?at=all");
}

TEST(HttpRoutes, RoutedPath) {
  for (auto [target, path] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
           {"/", ""}, {"///", ""}, {"/opds/", "/opds"}, {"/a/b?c/", "/a/b"}, {"/a#b?c", "/a"}, {"", ""}})
    EXPECT_EQ(routed_path(target), path) << target;
}

}  // namespace
}  // namespace pln
