// The fake language-model server of these tests (fake_llm.py): answers queued per test, requests recorded.
#pragma once
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "archive/testing/fixtures.hpp"
#include "core/json.hpp"
#include "net/http_client.hpp"

namespace pln::testing {

class FakeLlm {
 public:
  FakeLlm() : server_({"python3", PAGELIN_FAKE_LLM}) {}
  bool up() const { return server_.port() > 0; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }

  // {"kind": "chat"|"models", "status", "body", "gate", "cut", "size"}
  void queue(Json reply) { control("POST", "/_queue", reply.dump()); }
  void queue_chat(const std::string& content) {
    queue(
        {{"kind", "chat"}, {"body", Json{{"choices", Json::array({Json{{"message", Json{{"content", content}}}}})}}}});
  }
  void open(const std::string& gate) { control("POST", "/_open", Json{{"gate", gate}}.dump()); }
  Json log() const { return Json::parse(control("GET", "/_log", {})); }
  // Chat requests whose system text begins with `prefix`.
  std::size_t chats_starting(std::string_view prefix) const {
    std::size_t n = 0;
    for (const auto& r : log()) {
      if (r["path"] != "/v1/chat/completions") continue;
      auto body = Json::parse(r["body"].get<std::string>());
      if (body["messages"][0]["content"].get<std::string>().starts_with(prefix)) ++n;
    }
    return n;
  }
  // Waits (hang guard 60 s) until the server has seen `n` requests.
  bool wait_for_requests(std::size_t n) const {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (log().size() < n) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::yield();
    }
    return true;
  }

 private:
  std::string control(const std::string& method, const std::string& path, std::string body) const {
    FetchRequest r;
    r.method = method;
    r.url = url() + path;
    if (!body.empty()) {
      r.body = std::move(body);
      r.headers = {{"Content-Type", "application/json"}};
    }
    auto answer = http_fetch(r);
    EXPECT_TRUE(answer) << path;
    return answer ? answer->body : std::string("null");
  }
  fixtures::PortServer server_;
};

}  // namespace pln::testing
