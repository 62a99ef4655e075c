/*
 * Checks the client for a language-model server: how addresses and engine settings are read, what
 * a chat or model-list request sends, and how each kind of answer or transport failure becomes a
 * result. Most tests queue a reply on the fake server, make one call and compare the value or the
 * error text. The last test holds one chat open at a gate to show that chats run one after another
 * while the model list isn't held up.
 */
#include <future>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engines/llm/llm_client.hpp"
#include "engines/tests/fake_llm.hpp"

namespace pln {
namespace {

using testing::FakeLlm;

TEST(LlmEndpoint, ServerAddressForms) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://127.0.0.1:1234", "http://127.0.0.1:1234/v1/chat/completions"},
      {"  http://127.0.0.1:1234/v1/ \n", "http://127.0.0.1:1234/v1/chat/completions"},
      {"http://h:1/v1", "http://h:1/v1/chat/completions"},
      {"http://h:1//v1", "http://h:1//v1/chat/completions"},
      {"http://h:1/V1", "http://h:1/V1/v1/chat/completions"},
      {"http://h:1/api/", "http://h:1/api/v1/chat/completions"},
      {"http://h:1/v1/v1", "http://h:1/v1/v1/chat/completions"},
      {"", "/v1/chat/completions"},
  };
  for (auto [url, want] : cases) EXPECT_EQ(llm_endpoint(url, "chat/completions"), want) << url;
}

TEST(LlmEngine, ReadFromObjectOrPair) {
  // Unknown keys are ignored, and a pair is read by position as url, then model. A null url is
  // refused, not taken as empty.
  EXPECT_EQ(read_engine(Json{{"url", "u"}, {"model", "m"}, {"x", 1}})->model, "m");
  EXPECT_EQ(read_engine(Json::array({"u", "m"}))->url, "u");
  EXPECT_EQ(read_engine(Json{{"url", "u"}}).error(), "missing field `model`");
  EXPECT_FALSE(read_engine(Json{{"url", nullptr}, {"model", "m"}}));
  EXPECT_FALSE(read_engine(Json::array({"u"})));
}

struct LlmServer : ::testing::Test {
  FakeLlm fake;
  LlmLimits limits;
  void SetUp() override {
    // A skip in SetUp also keeps the test's body from running.
    if (!fake.up()) GTEST_SKIP() << "python3 could not start the fake server";
  }
  // The trailing "/v1/" sends every call that uses this engine through the address clean-up as
  // well.
  Engine engine() const { return {fake.url() + "/v1/", "chat-a"}; }
};

TEST_F(LlmServer, ChatRequestAndAnswer) {
  fake.queue_chat("1. Hola");
  auto answer = llm_chat(engine(), "sys", "user \u2192", 250, limits);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "1. Hola");
  auto request = fake.log().at(0);
  EXPECT_EQ(request["method"], "POST");
  EXPECT_EQ(request["path"], "/v1/chat/completions");
  EXPECT_EQ(
      request["body"],
      R"({"max_tokens":250,"messages":[{"content":"sys","role":"system"},{"content":"user \u2192","role":"user"}],)"
      R"("model":"chat-a","reasoning_effort":"none","temperature":0.3})"_json.dump());
  auto headers = request["headers"];
  EXPECT_EQ(headers["Content-Type"], "application/json");
  EXPECT_EQ(headers["Accept"], "*/*");
  EXPECT_FALSE(headers.contains("Authorization"));
  EXPECT_FALSE(headers.contains("User-Agent"));
}

TEST_F(LlmServer, ChatAnswerShapes) {
  struct Case {
    int status;
    Json body;  // a string is sent as it is
    Result<std::string> want;
  };
  // A 200 answer without usable content is an empty string, not an error. For other statuses the
  // error text comes from `error` or `error.message`; with neither, as in {"code": 1}, the status
  // stands alone. A body that isn't JSON is reported as a decoding error, whatever its status
  // says.
  const Case cases[] = {
      {200, Json{{"choices", Json::array()}}, ""},
      {200, Json{{"id", "x"}}, ""},
      {200, Json{{"choices", Json::array({Json{{"message", Json{{"content", 3}}}}})}}, ""},
      {400, Json{{"error", "bad model"}}, fail("llmError: 400 Bad Request bad model")},
      {404, Json{{"error", Json{{"message", "no such model"}}}}, fail("llmError: 404 Not Found no such model")},
      {500, Json{{"error", Json{{"code", 1}}}}, fail("llmError: 500 Internal Server Error")},
      {555, Json{{"error", "odd"}}, fail("llmError: 555 <unknown status code> odd")},
      {500, "<html>oops</html>", fail("error decoding response body")},
  };
  for (const auto& c : cases) {
    fake.queue({{"kind", "chat"}, {"status", c.status}, {"body", c.body}});
    EXPECT_EQ(llm_chat(engine(), "s", "u", 10, limits), c.want) << c.body.dump();
  }
}

TEST_F(LlmServer, ModelsListLeavesEmbeddingModelsOut) {
  // Nothing is queued here, so the fake server answers with its own list.
  auto listed = fetch_llm_models(fake.url(), limits);
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(*listed, (std::vector<std::string>{"chat-a", "chat-b"}));
  struct Case {
    int status;
    Json body;
    Result<std::vector<std::string>> want;
  };
  // The embedding filter ignores case, so "Nomic-EMBED" goes and "m" stays. An empty `data` list
  // is valid, but a missing list or an entry without an id means the server speaks another
  // protocol.
  const Case cases[] = {
      {200, Json{{"data", Json::array()}}, std::vector<std::string>{}},
      {200, Json{{"data", Json::array({Json{{"id", "Nomic-EMBED"}}, Json{{"id", "m"}}})}},
       std::vector<std::string>{"m"}},
      {200, Json{{"models", Json::array()}}, fail("llmNotOpenAI")},
      {200, Json{{"data", Json::array({Json{{"name", "m"}}})}}, fail("llmNotOpenAI")},
      {200, "not json", fail("llmNotOpenAI")},
      {503, Json::object(), fail("503 Service Unavailable from the server")},
  };
  for (const auto& c : cases) {
    fake.queue({{"kind", "models"}, {"status", c.status}, {"body", c.body}});
    EXPECT_EQ(fetch_llm_models(fake.url(), limits), c.want) << c.body.dump();
  }
}

TEST_F(LlmServer, TransportFailures) {
  // A port nothing listens on: refused at once.
  auto closed = [] {
    // The server ends with this scope, so the returned address points at a port that has just been
    // closed.
    FakeLlm gone;
    return gone.url();
  }();
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(llm_chat({closed, "m"}, "s", "u", 1, limits), fail("llmOffline"));
  EXPECT_EQ(fetch_llm_models(closed, limits), fail("llmOffline"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, limits.connect) << "refused, not timed out";

  LlmLimits quick;
  // Only the limits on the answers are shortened; the one for connecting keeps its default.
  quick.chat = quick.list = std::chrono::milliseconds(300);
  fake.queue({{"kind", "chat"}, {"status", 0}});
  EXPECT_EQ(llm_chat(engine(), "s", "u", 1, quick), fail("llmTimeout"));
  fake.queue({{"kind", "models"}, {"status", 0}});
  EXPECT_EQ(fetch_llm_models(fake.url(), quick), fail("llmTimeout"));

  fake.queue({{"kind", "chat"}, {"body", "{\"choices\":"}, {"cut", true}});
  auto cut = llm_chat(engine(), "s", "u", 1, limits);
  ASSERT_FALSE(cut);
  // The connection worked and the answer began, so neither of the two transport codes would fit.
  EXPECT_NE(cut.error(), "llmOffline");
  EXPECT_NE(cut.error(), "llmTimeout");

  // One byte over the cap, the smallest size that must be refused.
  fake.queue({{"kind", "chat"}, {"size", kLlmAnswerCap + 1}});
  EXPECT_FALSE(llm_chat(engine(), "s", "u", 1, limits));

  for (auto bad : {"file:///etc/passwd", "ftp://x", "gopher://127.0.0.1:70"})
    EXPECT_EQ(llm_chat({bad, "m"}, "s", "u", 1, limits),
              fail("Only http and https addresses can reach a language model."))
        << bad;
  auto empty = llm_chat({"", "m"}, "s", "u", 1, limits);
  ASSERT_FALSE(empty);
  // "llmOffline" is kept for a server that can't be reached; an address that isn't one gets
  // another error.
  EXPECT_NE(empty.error(), "llmOffline");
  EXPECT_FALSE(llm_chat({std::string(10'000, 'h'), "m"}, "s", "u", 1, limits));
}

TEST_F(LlmServer, ChatsNeverOverlapWhileTheModelListAnswers) {
  fake.queue({{"kind", "chat"}, {"gate", "first"}, {"body", Json{{"choices", Json::array()}}}});
  auto first = std::async(std::launch::async, [&] { return llm_chat(engine(), "s", "one", 1, limits); });
  // The second chat may start only once the first is held at the gate, or the two could arrive in
  // either order.
  ASSERT_TRUE(fake.wait_for_requests(1));
  auto second = std::async(std::launch::async, [&] { return llm_chat(engine(), "s", "two", 1, limits); });
  // This call returns while the gate is still shut, which it couldn't do if the list shared the
  // chats' queue.
  EXPECT_TRUE(fetch_llm_models(fake.url(), limits)) << "the list waits for no chat";
  fake.open("first");
  auto one = first.get(), two = second.get();
  EXPECT_TRUE(one) << one.error();
  EXPECT_TRUE(two) << two.error();
  auto log = fake.log();
  std::vector<Json> chats;
  for (auto& r : log)
    if (r["path"] == "/v1/chat/completions") chats.push_back(r);
  ASSERT_EQ(chats.size(), 2u);
  // The server's own times decide: the second chat must not start before the first has ended.
  EXPECT_GE(chats[1]["start"].get<double>(), chats[0]["end"].get<double>());
}

}  // namespace
}  // namespace pln
