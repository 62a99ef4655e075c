// The python fakes of testing/: Suwayomi, steered through its control paths, and MangaDex.
#pragma once
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "archive/testing/fixtures.hpp"
#include "core/json.hpp"
#include "net/http_client.hpp"

namespace pln::testing {

class FakeSuwayomi {
 public:
  int port() const { return server_.port(); }
  std::string base() const { return fmt::format("http://127.0.0.1:{}", port()); }

  void control(const Json& knobs) const { post("/_control", knobs.dump()); }
  void release() const { post("/_release", "{}"); }
  // Every request the fake saw, in order.
  Json log() const {
    FetchRequest r;
    r.url = base() + "/_log";
    auto answer = http_fetch(r);
    return answer ? Json::parse(answer->body) : Json::array();
  }
  // The logged requests whose path is `path`.
  std::size_t count(const std::string& path) const {
    std::size_t n = 0;
    for (const auto& e : log()) n += e["path"] == path;
    return n;
  }

 private:
  void post(const char* path, std::string body) const {
    FetchRequest r;
    r.method = "POST";
    r.url = base() + path;
    r.body = std::move(body);
    (void)http_fetch(r);
  }
  fixtures::PortServer server_{{"python3", PAGELIN_FAKE_SUWAYOMI}};
};

class FakeMangaDexServer {
 public:
  int port() const { return server_.port(); }
  std::string base() const { return fmt::format("http://127.0.0.1:{}", port()); }

 private:
  fixtures::PortServer server_{{"python3", PAGELIN_FAKE_MANGADEX}};
};

}  // namespace pln::testing
