/*
 * Drives the command channel between page and program without a real window, then the table that
 * answers custom URL schemes. The BridgeTest fixture prepares an App, fakes the window and hands
 * raw text to Bridge::receive in the form the page uses: the token, a newline and a JSON body with
 * id, cmd and args. call() numbers its messages upwards from 1, while tests of the envelope itself
 * write the body by hand and send it through post(). Ids, listeners and window state last from one
 * message to the next, so the order of statements within a test matters.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "ocr/recognition_calls.hpp"
#include "shell/bridge.hpp"
#include "shell/schemes.hpp"
#include "shell/startup.hpp"

namespace pln {
namespace {

// Records button-like calls in order. set_fullscreen() only changes the flag and leaves no entry
// in calls; is_fullscreen() reads that flag back.
class FakeWindow final : public WindowControl {
 public:
  void minimize() override { calls.push_back("minimize"); }
  void toggle_maximize() override { calls.push_back("toggle_maximize"); }
  void close() override { calls.push_back("close"); }
  void set_fullscreen(bool on) override { fullscreen = on; }
  bool is_fullscreen() const override { return fullscreen; }
  bool is_visible() const override { return true; }
  void start_dragging() override { calls.push_back("start_dragging"); }
  std::vector<std::string> calls;
  bool fullscreen = false;
};

constexpr std::string_view kToken = "0123456789abcdef";

class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest() : app(emitter, Folders{}) {
    prepare_app(app);
    // An asynchronous command that needs nothing from the machine, so the routing test can wait
    // for its answer.
    app.commands().add("slow_answer", Shape::Async, [](Call&) -> Result<Json> { return Json("later"); });
  }

  // Posts one message and waits for its single answer.
  Json post(Bridge& bridge, std::string_view message) {
    // The answer to an asynchronous command may come from another thread, so the list is guarded
    // and the wait below tests the list itself: an answer given before the wait begins is not
    // missed.
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> answers;
    bridge.receive(message, [&](std::string a) {
      std::lock_guard l(m);
      answers.push_back(std::move(a));
      // Notified with the lock still held: the waiter cannot return, and so destroy cv, until this
      // callback has let go of the mutex.
      cv.notify_all();
    });
    std::unique_lock l(m);
    cv.wait(l, [&] { return !answers.empty(); });
    EXPECT_EQ(answers.size(), 1u);
    return Json::parse(answers.front());
  }
  Json post(std::string_view body) { return post(bridge, std::string(kToken) + "\n" + std::string(body)); }
  Json call(std::string_view cmd, const Json& args = Json::object()) {
    // The id is raised before use, so the first call sends 1. Ids sent by hand through post() do
    // not move this counter.
    return post(Json{{"id", ++next_id}, {"cmd", cmd}, {"args", args}}.dump());
  }
  static Json rejected(std::string_view sentence) { return Json{{"ok", false}, {"value", sentence}}; }
  static Json resolved(const Json& value) { return Json{{"ok", true}, {"value", value}}; }

  // Members are built in this order: app takes emitter, and bridge takes app and window, so each
  // must stand after what it is given.
  RecordingEmitter emitter;
  App app;
  FakeWindow window;
  Bridge bridge{app, window, main_window_capabilities(), std::string(kToken)};
  std::uint64_t next_id = 0;
};

TEST_F(BridgeTest, RefusesMessagesWithoutThePageToken) {
  // In turn: no separator, an empty token, a token of the right length with a wrong last
  // character, one that is a character short, and nothing at all. The body is valid where there is
  // one, so only the token can be the reason for the refusal.
  for (std::string message : {std::string("no newline at all"), std::string("\n{\"id\":1,\"cmd\":\"cpu_count\"}"),
                              std::string("0123456789abcdeX\n{\"id\":1,\"cmd\":\"cpu_count\"}"),
                              std::string("0123456789abcde\n{\"id\":1,\"cmd\":\"cpu_count\"}"), std::string()}) {
    SCOPED_TRACE(message);
    EXPECT_EQ(post(bridge, message), rejected("The command channel answers only the program's own window."));
  }
}

TEST_F(BridgeTest, RejectsMalformedMessages) {
  // The token is right in each case, so even the empty body gets past it. An id must be a positive
  // whole number (0, -1, 1.5 and "1" fail), cmd a string, and args an object when present.
  for (std::string_view body :
       {"", "not json", "[1,2]", "{\"cmd\":\"cpu_count\"}", "{\"id\":-1,\"cmd\":\"cpu_count\"}",
        "{\"id\":0,\"cmd\":\"cpu_count\"}", "{\"id\":1.5,\"cmd\":\"cpu_count\"}",
        "{\"id\":\"1\",\"cmd\":\"cpu_count\"}", "{\"id\":1,\"cmd\":7}", "{\"id\":1}",
        "{\"id\":1,\"cmd\":\"cpu_count\",\"args\":[]}", "{\"id\":1,\"cmd\":\"cpu_count\",\"args\":\"x\"}"}) {
    SCOPED_TRACE(body);
    EXPECT_EQ(post(body), rejected("The command message is malformed."));
  }
  // None of them used an id.
  EXPECT_EQ(post(R"({"id":1,"cmd":"cpu_count"})")["ok"], true);
}

TEST_F(BridgeTest, RejectsOversizedMessagesBeforeReadingThem) {
  // The filler alone is as long as the limit, so the message exceeds it whatever the limit is. The
  // JSON is otherwise valid, and id 1 stays free for the next message, which shows the size is
  // checked before the id is taken.
  std::string body = R"({"id":1,"cmd":"cpu_count","args":{"x":")" + std::string(Bridge::kMaxMessageBytes, 'a') + "\"}}";
  EXPECT_EQ(post(body), rejected("The command message is too large."));
  EXPECT_EQ(post(R"({"id":1,"cmd":"cpu_count"})")["ok"], true);
}

TEST_F(BridgeTest, AnIdIsUsedOncePerDocument) {
  EXPECT_EQ(post(R"({"id":5,"cmd":"cpu_count"})")["ok"], true);
  // The command does not exist either, yet the answer is about the id: the id is checked before
  // the command is looked up.
  EXPECT_EQ(post(R"({"id":5,"cmd":"nope"})"), rejected("The command id 5 was already used."));
  for (int id = 1; id <= 4; ++id) EXPECT_EQ(call("cpu_count")["ok"], true) << id;  // ids below are still free
  EXPECT_EQ(call("cpu_count"), rejected("The command id 5 was already used."));
  EXPECT_EQ(call("cpu_count")["ok"], true);  // 6
  // 3 is refused although 6 is the highest id so far, and 1 to 4 were accepted after 5: the used
  // ids are remembered one by one, not as a highest value.
  EXPECT_EQ(post(R"({"id":3,"cmd":"cpu_count"})"), rejected("The command id 3 was already used."));
  bridge.reset();
  next_id = 0;
  EXPECT_EQ(call("cpu_count")["ok"], true);  // a new document counts from 1 again
}

TEST_F(BridgeTest, RoutesCommandsAndPluginCommands) {
  struct Case {
    std::string cmd;
    Json args;
    Json answer;
  };
  // Run from top to bottom on one window: is_fullscreen answers true because set_fullscreen came
  // before it. An unknown plain command is "not found", while a plugin name outside the granted
  // set, even the bare "plugin:", is "not allowed by ACL".
  std::vector<Case> cases{
      {"nope", Json::object(), rejected("Command nope not found")},
      {"slow_answer", Json::object(), resolved("later")},
      {"set_close_to_tray", Json::object(),
       rejected("invalid args `enabled` for command `set_close_to_tray`: command set_close_to_tray missing required "
                "key enabled")},
      {"plugin:app|version", Json::object(), resolved("0.11.0")},
      {"plugin:window|minimize", Json::object(), resolved(nullptr)},
      {"plugin:window|set_fullscreen", Json{{"value", true}}, resolved(nullptr)},
      {"plugin:window|is_fullscreen", Json::object(), resolved(true)},
      {"plugin:window|is_visible", Json::object(), resolved(true)},
      {"plugin:window|close", Json::object(), resolved(nullptr)},
      {"plugin:window|set_fullscreen", Json{{"value", "yes"}},
       rejected("invalid args `value` for command `plugin:window|set_fullscreen`: invalid type: string \"yes\", "
                "expected a boolean")},
      {"plugin:window|set_title", Json{{"title", "x"}}, rejected("Command plugin:window|set_title not allowed by ACL")},
      {"plugin:fs|read_file", Json::object(), rejected("Command plugin:fs|read_file not allowed by ACL")},
      {"plugin:", Json::object(), rejected("Command plugin: not allowed by ACL")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    EXPECT_EQ(call(c.cmd, c.args), c.answer);
  }
  // The refused commands left no trace here, and set_fullscreen is not recorded by the fake.
  EXPECT_EQ(window.calls, (std::vector<std::string>{"minimize", "close"}));
}

TEST_F(BridgeTest, EventsGoToTheHandlersListeningToTheirName) {
  Json first = call("plugin:event|listen", {{"event", "scan:progress"}, {"handler", 7}});
  Json second = call("plugin:event|listen", {{"event", "scan:progress"}, {"handler", 9}});
  call("plugin:event|listen", {{"event", "other"}, {"handler", 8}});
  ASSERT_EQ(first["ok"], true);
  // The script names the handler numbers the page gave, 7 and 9 in order of listening, and not the
  // ids that listen returned. Handler 8 listens to another name and is left out.
  EXPECT_EQ(bridge.event_script("scan:progress", Json{{"done", 1}}),
            R"(window.__PAGELIN_INTERNALS__.__deliver([7,9],{"event":"scan:progress","payload":{"done":1}});)");
  EXPECT_EQ(bridge.event_script("nobody", nullptr), std::nullopt);

  EXPECT_EQ(call("plugin:event|unlisten", {{"event", "scan:progress"}, {"eventId", first["value"]}}),
            resolved(nullptr));
  // The id belongs to "scan:progress" but the name given is "other". The call still resolves, and
  // handler 9 goes on listening, as the next script shows.
  EXPECT_EQ(call("plugin:event|unlisten", {{"event", "other"}, {"eventId", second["value"]}}), resolved(nullptr));
  EXPECT_EQ(bridge.event_script("scan:progress", 1),
            R"(window.__PAGELIN_INTERNALS__.__deliver([9],{"event":"scan:progress","payload":1});)");
  EXPECT_EQ(call("plugin:event|listen", {{"event", ""}, {"handler", 1}}), rejected("The event name is empty."));

  bridge.reset();  // the page was replaced: its handlers are gone
  EXPECT_EQ(bridge.event_script("other", nullptr), std::nullopt);
}

TEST_F(BridgeTest, ANewDocumentStopsTheRecognitionsTheOldOneAskedFor) {
  auto& calls = app.state<RecognitionCalls>().unlocked();
  RecognitionCalls::Entry asked(calls);
  bridge.reset();
  // The stop reaches entries that exist when reset() runs. It is not a lasting flag: the entry
  // made afterwards starts without it.
  EXPECT_TRUE(asked.stop().requested());
  RecognitionCalls::Entry later(calls);
  EXPECT_FALSE(later.stop().requested());
}

TEST_F(BridgeTest, WithoutCapabilitiesEveryPluginCommandIsRefused) {
  // The same App and window as the fixture's bridge, which does grant these three names, so the
  // empty capability set alone causes the refusals.
  Bridge bare(app, window, {}, std::string(kToken));
  for (std::string cmd : {"plugin:event|listen", "plugin:window|close", "plugin:app|version"}) {
    Json msg{{"id", ++next_id}, {"cmd", cmd}, {"args", {{"event", "x"}, {"handler", 1}}}};
    EXPECT_EQ(post(bare, std::string(kToken) + "\n" + msg.dump()), rejected("Command " + cmd + " not allowed by ACL"));
  }
  EXPECT_TRUE(window.calls.empty());
}

TEST_F(BridgeTest, PageScriptCarriesTheTokenAndTheTestHooksOnlyWhenAsked) {
  std::string normal = bridge.page_script(kAppOrigin, false);
  EXPECT_NE(normal.find("'app://localhost'"), std::string::npos);
  EXPECT_NE(normal.find(kToken), std::string::npos);
  EXPECT_NE(normal.find("if (false)"), std::string::npos);
  EXPECT_EQ(normal.find('@'), std::string::npos);  // every placeholder filled
  EXPECT_NE(bridge.page_script(kAppOrigin, true).find("if (true)"), std::string::npos);
  EXPECT_NE(random_token(), random_token());
  EXPECT_EQ(random_token().size(), 64u);
}

TEST(SchemeTable, AnswersNotFoundUntilAHandlerIsSetAndServerErrorWhenItThrows) {
  SchemeTable table;
  SchemeRequest request{"GET", "reader://localhost/?p=x", {}, {}};
  // Error answers carry a status only: no headers, and no text of the exception in the body.
  auto empty = [](const SchemeResponse& r, int status) {
    EXPECT_EQ(r.status, status);
    EXPECT_TRUE(r.headers.empty());
    EXPECT_TRUE(r.body.empty());
  };
  empty(table.answer("reader", request), 404);

  // Echoes the address in the body, so the test can tell that the request itself reached the
  // handler.
  table.set("reader", [](const SchemeRequest& r) {
    return SchemeResponse{200, {{"Content-Type", "image/png"}}, r.uri};
  });
  table.set("music", [](const SchemeRequest&) -> SchemeResponse { throw std::runtime_error("boom"); });
  SchemeResponse page = table.answer("reader", request);
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, request.uri);
  empty(table.answer("music", request), 500);
  empty(table.answer("other", request), 404);
}

}  // namespace
}  // namespace pln
