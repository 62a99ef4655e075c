// The phone remote over real connections: posted requests checked and queued, taken once; boards and
// snapshots pushed by the desktop and served back; reader and music commands turned into events; the
// recent-series cover and the open page; many phones and pushes at once.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "archive/testing/fixtures.hpp"
#include "core/app.hpp"
#include "image/image.hpp"
#include "image/testing/images.hpp"
#include "net/testing/raw_http.hpp"
#include "opds/commands.hpp"
#include "opds/remote_routes.hpp"
#include "opds/server.hpp"
#include "pages/thumb_cache.hpp"

namespace pln {
namespace {

namespace fs = std::filesystem;
using testing::RawAnswer;

using fixtures::write_file;

// Ends in its own line break because post_text splices it between two headers. The credentials
// must match the username and password that start() configures, or requests from get() and post()
// would not be authorised.
constexpr std::string_view kAuth = "Authorization: Basic dTpw\r\n";  // u:p

// Shows the window by recording it among the events, so the order of the two can be checked.
class RecordingWindow final : public WindowHost {
 public:
  // Writes to the same emitter as the app, so one list holds both window and command events in the
  // order they happened.
  explicit RecordingWindow(Emitter& emitter) : emitter_(emitter) {}
  void show_main_window() override { emitter_.emit("window:shown", nullptr); }

 private:
  Emitter& emitter_;
};

// What a command's resolver was given. With ok false, value holds the error, which
// RefusedPushKeepsTheBoard compares as text.
struct Outcome {
  bool ok = false;
  Json value;
};

// Each test gets a fresh app, emitter and library folder, with the server stopped until start() is
// called. Requests go over real connections to the port start() stored, while the desktop's side
// is played by invoking commands through call().
class RemoteTest : public ::testing::Test {
 protected:
  RemoteTest() : window(emitter), app(emitter, Folders{}, &window) {
    // Static, so one folder serves all the fixtures in the process and outlives each of them,
    // though the app that is initialised with it is new each time.
    static fixtures::TempDir thumbs;
    manage_thumb_cache(app).init(thumbs.path());
    manage_opds_states(app);
    register_opds_commands(app.commands());
    // The server's state is set up under its lock, and before any start, so that the clock is
    // already in place when the first request arrives. The lock is held until the constructor
    // returns.
    auto state = app.state<OpdsServer>().lock();
    (*state)->any_free_port = true;
    (*state)->clock = &clock;
    fs::create_directories(tmp / "lib");
  }
  // Members are destroyed after this body runs, in reverse order, so clock and tmp go before app.
  // The server holds a pointer to clock, so it has to be stopped here first.
  ~RemoteTest() override { call("opds_stop"); }

  // Turns a command answered through a callback into a blocking call. The lambda refers to a
  // promise on this stack frame, which stays valid because get() waits for the answer; a command
  // that did not resolve would hang the test here.
  Outcome call(std::string_view name, const Json& args = Json::object()) {
    std::promise<Outcome> answer;
    auto done = answer.get_future();
    invoke(app, name, args, Resolver([&](bool ok, const Json& v) { answer.set_value({ok, v}); }));
    return done.get();
  }
  // Asks for port 0 and reads the real one from the reply, since requests need it. A second call
  // restarts the server and may change port, so a RawClient has to be made afterwards. A failed
  // ASSERT leaves just this helper, and the calling test goes on.
  void start() {
    auto r = call(
        "opds_start",
        Json{
            {"roots", {(tmp / "lib").string()}}, {"port", 0}, {"username", "u"}, {"password", "p"}, {"bind", "local"}});
    ASSERT_TRUE(r.ok) << r.value;
    port = r.value["port"].get<std::uint16_t>();
  }
  // Builds the request from the current value of port, so it reaches the server started last.
  RawAnswer get(std::string_view target) {
    return testing::raw_request(port, testing::get_request(target, port, kAuth));
  }
  RawAnswer post(std::string_view target, std::string_view body) {
    return testing::raw_request(port, post_text(target, body));
  }
  // With close false the Connection header is left out, and HTTP/1.1 then keeps the connection
  // open, which lets one client send many posts in turn. Content-Length counts bytes, so bodies
  // with invalid or multi-byte UTF-8 are framed correctly.
  std::string post_text(std::string_view target, std::string_view body, bool close = true) const {
    return fmt::format("POST {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n{}Content-Length: {}\r\n{}\r\n{}", target, port,
                       kAuth, body.size(), close ? "Connection: close\r\n" : "", body);
  }
  // Returns the answer as text, so comparisons cover field order and number format as well as
  // values. Taking empties the queue, so a second take shows just what arrived in between.
  std::string take(std::string_view command) {
    auto r = call(command);
    EXPECT_TRUE(r.ok) << r.value;
    return r.value.dump();
  }

  // Declaration order matters from here on: window is built from emitter, and app from both, and
  // each must outlive what was built from it.
  RecordingEmitter emitter;
  RecordingWindow window;
  App app;
  // Milliseconds. Queued entries carry whole seconds, so this clock gives "at":1700000000, with
  // the 123 ms dropped.
  ManualClock clock{1'700'000'000'123};
  fixtures::TempDir tmp;
  std::uint16_t port = 0;
};

// The table mixes one acceptable request for each queue with many refused ones, and the queues are
// read just once at the end, so a refused request that slipped in would show up there.
TEST_F(RemoteTest, PostedRequestsAreCheckedBeforeTheyQueue) {
  start();
  // Balanced brackets, 20,000 bytes in all, so the text is well formed and far below the body
  // limit: what this tests is the depth of nesting.
  std::string deep = std::string(10000, '[') + std::string(10000, ']');
  struct Case {
    std::string path, body;
    int status;
    // Two refusals are told apart. "bad body" means the bytes could not be accepted as text, such
    // as a stray 0xff; "bad request" means the text arrived but was not valid JSON or had a
    // missing, duplicate or wrongly typed field. An empty body counts as the second.
    std::string answer;
  } cases[] = {
      {"/opds/download", R"({"id":"a","title":"A","extra":{"x":1}})", 200, R"({"ok":true})"},
      {"/opds/download", R"({"id":"  "})", 400, "bad request"},
      {"/opds/download", "{\"id\":\"\xc2\xa0\xe3\x80\x80\"}", 400, "bad request"},  // Unicode spaces only
      {"/opds/download", R"({"title":"no id"})", 400, "bad request"},
      {"/opds/download", R"({"id":"a","vol":2.5})", 400, "bad request"},
      {"/opds/download", R"({"id":"a","vol":"2"})", 400, "bad request"},
      {"/opds/download", R"({"id":"a","vol":-1})", 400, "bad request"},
      {"/opds/download", R"({"id":"a","at":-1})", 400, "bad request"},
      {"/opds/download", R"({"id":"a","at":1.5})", 400, "bad request"},
      {"/opds/download", R"({"id":"a","title":null})", 400, "bad request"},
      {"/opds/download", R"({"id":"a","chapters":[1,"2"]})", 400, "bad request"},
      {"/opds/download", R"({"id":"a","id":"b"})", 400, "bad request"},
      {"/opds/download", R"({"id":"a","chapters":[1e400]})", 400, "bad request"},
      {"/opds/download", R"({"id":"a")", 400, "bad request"},
      {"/opds/download", R"(["a"])", 400, "bad request"},
      {"/opds/download", "", 400, "bad request"},
      {"/opds/download", "{\"id\":\"a\xff\"}", 400, "bad body"},
      {"/opds/task", R"({"id":"a","kind":"flow","params":)" + deep + "}", 400, "bad request"},
      {"/opds/control", R"({"id":"a","action":"Pause"})", 400, "bad request"},
      {"/opds/control", R"({"id":"a"})", 400, "bad request"},
      {"/opds/control", R"({"id":"*","action":"clear"})", 200, R"({"ok":true})"},
      {"/opds/task", R"({"id":"t","kind":"tool"})", 400, "bad request"},
      {"/opds/task", R"({"id":"t","kind":"Dedup"})", 400, "bad request"},
      {"/opds/task", R"({"id":"t","kind":"flow","series":null})", 400, "bad request"},
      {"/opds/task", R"({"id":"t","kind":"organize","params":{"perVolume":4},"at":5})", 200, R"({"ok":true})"},
  };
  // The messages quote at most 80 characters of the body, since the nested case would otherwise
  // flood the output.
  for (const auto& c : cases) {
    auto a = post(c.path, c.body);
    EXPECT_EQ(a.status, c.status) << c.path << " " << c.body.substr(0, 80);
    EXPECT_EQ(a.body, c.answer) << c.path << " " << c.body.substr(0, 80);
  }
  // A body announced past the limit is refused before any of it is read.
  testing::RawClient phone(port);
  // Announces 1,048,577 bytes, one more than 1 MiB, and sends none of them. A server that waited
  // for the body would leave read_answer() without its answer.
  phone.send(fmt::format("POST /opds/download HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n{}Content-Length: {}\r\n\r\n", port,
                         kAuth, (1 << 20) + 1));
  auto huge = phone.read_answer();
  EXPECT_EQ(huge.status, 400);
  EXPECT_EQ(huge.body, "bad body");

  // Only what was accepted is queued, every field in order, the arrival time the server's own.
  EXPECT_EQ(take("opds_take_downloads"), R"([{"id":"a","title":"A","vol":null,"chapters":null,"at":1700000000}])");
  // Fields the phone left out come back as null, and a control carries no arrival time, unlike
  // downloads and tasks.
  EXPECT_EQ(take("opds_take_controls"), R"([{"id":"*","vol":null,"chapters":null,"action":"clear"}])");
  // The task was posted with "at":5, which is replaced by the clock's 1700000000; the absent
  // series and title become empty strings.
  EXPECT_EQ(take("opds_take_tasks"),
            R"([{"id":"t","kind":"organize","series":"","title":"","params":{"perVolume":4},"at":1700000000}])");
  // The take above drained the queue.
  EXPECT_EQ(take("opds_take_tasks"), "[]");
}

// Each queue has its own idea of a repeat: downloads compare id, volume and chapters, controls
// compare id and volume with the latest action winning, and tasks compare the id alone with the
// first one winning.
TEST_F(RemoteTest, QueueDuplicateRules) {
  EXPECT_EQ(take("opds_take_downloads"), "[]");  // no server
  start();
  // Six posts, four of them distinct. A dropped repeat still answers ok, so the phone can't tell
  // it from a new request. Chapter order counts: [2,1] is not [1,2].
  for (const char* body : {
           R"({"id":"s","vol":1})",
           R"({"id":"s","vol":1,"title":"again"})",  // the same download: dropped
           R"({"id":"s","vol":2})",
           R"({"id":"s","chapters":[1,2]})",
           R"({"id":"s","chapters":[1.0,2.0]})",  // equal as numbers: dropped
           R"({"id":"s","chapters":[2,1]})",
       })
    EXPECT_EQ(post("/opds/download", body).body, R"({"ok":true})");
  auto downloads = call("opds_take_downloads").value;
  ASSERT_EQ(downloads.size(), 4u);
  // The empty title shows that the first request was kept as it was, and that "again" from the
  // repeat was not merged into it.
  EXPECT_EQ(downloads[0]["title"], "");
  EXPECT_EQ(downloads[1]["vol"], 2);
  // The text is "[1,2]" and not "[1.0,2.0]", so the earlier of the two equal lists is the one that
  // stayed.
  EXPECT_EQ(downloads[2]["chapters"].dump(), "[1,2]");
  EXPECT_EQ(downloads[3]["chapters"].dump(), "[2,1]");
  EXPECT_EQ(take("opds_take_downloads"), "[]");

  // The cancel for volume 1 replaces the pause for volume 1 and takes its place at the end, so
  // volume 2's pause now comes first. Without the replacement the desktop would get two opposing
  // orders for one volume.
  for (const char* body : {R"({"id":"s","vol":1,"action":"pause"})", R"({"id":"s","vol":2,"action":"pause"})",
                           R"({"id":"s","vol":1,"action":"cancel"})"})
    post("/opds/control", body);
  EXPECT_EQ(
      take("opds_take_controls"),
      R"([{"id":"s","vol":2,"chapters":null,"action":"pause"},{"id":"s","vol":1,"chapters":null,"action":"cancel"}])");

  // The second task has another kind and title but the same id, so it is dropped while the first
  // still waits.
  post("/opds/task", R"({"id":"t","kind":"dedup","title":"first"})");
  post("/opds/task", R"({"id":"t","kind":"optimize","title":"second"})");
  auto tasks = call("opds_take_tasks").value;
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0]["title"], "first");
  post("/opds/task", R"({"id":"t","kind":"optimize","title":"second"})");  // taken: a new request
  EXPECT_EQ(call("opds_take_tasks").value.size(), 1u);

  // A restart empties the queues.
  post("/opds/download", R"({"id":"lost"})");
  // Starts again without a stop in between; the download posted just before must not reach the new
  // run.
  start();
  EXPECT_EQ(take("opds_take_downloads"), "[]");
}

// Two separate bounds are covered: first the number of entries, using small downloads, then the
// memory they take, using a few huge tasks.
TEST_F(RemoteTest, QueuesRefuseBeyondTheirBound) {
  start();
  testing::RawClient phone(port);
  // All these posts share one connection, which avoids opening a new one for each entry. Each
  // answer must be read before the next request is sent.
  for (std::size_t i = 0; i < kMaxQueued; ++i) {
    phone.send(post_text("/opds/download", fmt::format(R"({{"id":"s{}"}})", i), false));
    ASSERT_EQ(phone.read_answer().status, 200) << i;
  }
  auto over = post("/opds/download", R"({"id":"one more"})");
  EXPECT_EQ(over.status, 503);
  EXPECT_EQ(over.body, "Server busy");
  // The queue is full, yet a repeat succeeds, so the check for duplicates has to come before the
  // check for room.
  EXPECT_EQ(post("/opds/download", R"({"id":"s7"})").status, 200);  // already there: nothing to add
  EXPECT_EQ(call("opds_take_downloads").value.size(), kMaxQueued);
  // The same request that got 503 is accepted now, because the take made room.
  EXPECT_EQ(post("/opds/download", R"({"id":"one more"})").status, 200);

  // Bytes bound a queue too: a task of 150,000 empty arrays is under 0.5 MB of text but some 8 MB parsed.
  std::string arrays = "[]";
  // Comes to 2 + 149,999 × 3 = 449,999 bytes, so each post stays below the 1 MiB body limit and
  // just the queue's own bound can refuse it.
  for (int i = 1; i < 150'000; ++i) arrays += ",[]";
  // The id changes with i, since tasks with the same id would be dropped as repeats and add no
  // weight.
  auto heavy = [&](int i) { return fmt::format(R"({{"id":"h{}","kind":"dedup","params":[{}]}})", i, arrays); };
  EXPECT_EQ(post("/opds/task", heavy(1)).status, 200);
  EXPECT_EQ(post("/opds/task", heavy(2)).status, 200);
  // Two such tasks fit and the third doesn't, though the queue holds far fewer than kMaxQueued
  // entries. The bound therefore has to count parsed size, not text length.
  auto heavy_over = post("/opds/task", heavy(3));
  EXPECT_EQ(heavy_over.status, 503);
  EXPECT_EQ(heavy_over.body, "Server busy");
  // A refusal concerns the one request that doesn't fit. The queue isn't closed, and a small task
  // still finds room.
  EXPECT_EQ(post("/opds/task", R"({"id":"light","kind":"dedup"})").status, 200);
  // The two heavy tasks and the light one; the refused third left nothing behind.
  EXPECT_EQ(call("opds_take_tasks").value.size(), 3u);
  // Taking the tasks must give their bytes back as well, or this one would still be refused.
  EXPECT_EQ(post("/opds/task", heavy(3)).status, 200);
}

// A deletion request names files on the desktop's disk, so each path must resolve to a place below
// a shared root before the task is queued.
TEST_F(RemoteTest, DeletionsOnlyInsideTheSharedRoots) {
  fs::path lib = tmp / "lib";
  write_file(lib / "S" / "c1" / "01.png", test_images::png(test_images::solid(4, 4, 1, 2, 3)));
  write_file(lib / "S" / "v1.cbz", "zip");
  // Its path begins with the same characters as lib, so a comparison of plain text prefixes would
  // wrongly count it as inside.
  write_file(tmp / "libX" / "a.png", "x");
  write_file(tmp / "outside.png", "x");
  // The link lies inside the root but points to its parent, so lib/way-out/outside.png is really
  // tmp/outside.png. Links must be resolved before the comparison.
  fs::create_directory_symlink(tmp.path(), lib / "way-out");
  start();
  // Each request built here uses the id "d", so the loop below has to take the task after each
  // case.
  auto task = [](const std::string& selections) {
    return fmt::format(R"({{"id":"d","kind":"dedup_delete","params":{{"selections":{}}}}})", selections);
  };
  // For a page in an archive, entry is a name within it and chapterPath is what must lie inside
  // the roots. For a loose page, entry is itself a full path and is checked too.
  auto page = [](const fs::path& chapter, const fs::path& entry, bool in_archive) {
    return Json{{"chapterPath", chapter.string()}, {"entry", entry.string()}, {"inArchive", in_archive}}.dump();
  };
  struct Case {
    std::string selections;
    // One bad selection refuses the whole request, even next to a valid one. A selections value
    // that isn't a list names no path and is let through.
    int status;
  } cases[] = {
      {"[" + page(lib / "S" / "c1", lib / "S" / "c1" / "01.png", false) + "]", 200},
      {"[" + page(lib / "S" / "v1.cbz", "01.png", true) + "]", 200},
      {"[" + page(lib / "S", lib / "S" / "gone.png", false) + "]", 200},  // not there yet: still inside
      {"[" + page(lib / "S" / "c1", "/etc/passwd", false) + "]", 400},
      {"[" + page("/etc/passwd", "01.png", true) + "]", 400},
      {"[" + page(lib / "S", tmp / "libX" / "a.png", false) + "]", 400},  // a sibling sharing the prefix
      {"[" + page(lib / "S", lib / ".." / "outside.png", false) + "]", 400},
      {"[" + page(lib / "S", lib / "way-out" / "outside.png", false) + "]", 400},  // through a link
      {"[" + page(lib / "S", lib, false) + "]", 400},                              // the root itself
      {"[" + page(lib / "S", "S/c1/01.png", false) + "]", 400},                    // relative
      {"[" + page(lib / "S" / "c1", lib / "S" / "c1" / "01.png", false) + R"(,{"entry":"x"}])", 400},
      {R"("not a list")", 200},
  };
  for (const auto& c : cases) {
    auto a = post("/opds/task", task(c.selections));
    EXPECT_EQ(a.status, c.status) << c.selections;
    EXPECT_EQ(a.body, c.status == 200 ? R"({"ok":true})" : "bad request") << c.selections;
    // Empties the queue so that the next case, with the same id, is not taken for a repeat of this
    // one.
    call("opds_take_tasks");
  }
}

TEST_F(RemoteTest, ToolTasksNameTheirSeriesByIdAndKeepTheirPathsInside) {
  // The series is an id (a slug) that the desktop looks up in its library, never a path of its own; an
  // absolute path among the parameters must lie inside the shared roots.
  fs::path lib = tmp / "lib";
  write_file(lib / "Tide Atlas" / "c1" / "01.png", "x");
  start();
  struct Case {
    std::string body;
    // The path lib/../x begins inside the root but resolves to tmp/x, outside it, so it is
    // refused. "../../etc" as a series is accepted because it is treated as an id and not opened
    // as a path.
    int status;
  } cases[] = {
      {R"({"id":"t","kind":"organize","series":"tide-atlas","title":"Tide Atlas"})", 200},
      {R"({"id":"t","kind":"optimize","series":"tide-atlas","params":{"format":"webp"}})", 200},
      {R"({"id":"t","kind":"flow","series":"tide-atlas","params":{"flowId":"f1"}})", 200},
      {R"({"id":"t","kind":"organize","series":"no-such-series","title":"Gone"})", 200},  // found or not later
      {R"({"id":"t","kind":"organize","series":"../../etc","title":""})", 200},           // an id, not a path
      {R"({"id":"t","kind":"flow","series":"tide-atlas","params":{"path":")" + (lib / "Tide Atlas").string() + R"("}})",
       200},
      {R"({"id":"t","kind":"optimize","series":"tide-atlas","params":{"out":"/etc"}})", 400},
      {R"({"id":"t","kind":"flow","series":"","params":{"path":")" + (lib / ".." / "x").string() + R"("}})", 400},
  };
  for (const auto& c : cases) {
    auto a = post("/opds/task", c.body);
    EXPECT_EQ(a.status, c.status) << c.body;
    EXPECT_EQ(a.body, c.status == 200 ? R"({"ok":true})" : "bad request") << c.body;
    // The id "t" is used throughout, so each case has to be taken before the next is posted. The
    // take also shows that a refused task was not queued.
    auto taken = call("opds_take_tasks").value;
    ASSERT_EQ(taken.size(), c.status == 200 ? 1u : 0u) << c.body;
    // The id reaches the desktop exactly as posted, with no lookup or clean-up on the way.
    if (c.status == 200) EXPECT_EQ(taken[0]["series"], Json::parse(c.body)["series"]);
  }
}

TEST_F(RemoteTest, BoardsServeWhatWasPushed) {
  // A push to a stopped server succeeds with null, so the desktop needn't check whether sharing is
  // on.
  EXPECT_EQ(call("opds_set_activity", Json{{"items", Json::array()}}).value, nullptr);  // stopped: dropped
  start();
  // Before any push the route still gives its full shape, with an empty list and null, so a phone
  // can read it the same way at any time.
  EXPECT_EQ(get("/opds/library-meta").body, R"({"organizable":[],"tools":null})");
  EXPECT_EQ(get("/opds/activity").body, "[]");
  struct Case {
    // An empty served means the board comes back exactly as pushed. Otherwise missing fields get
    // defaults, unknown ones such as attempts are left out, and fields follow a fixed order. An
    // item may also be an array read by position: ["1","A",null,"done",1] gives id, title, vol,
    // status and progress.
    std::string command, route, pushed, served;
  } cases[] = {
      {"opds_set_activity", "/opds/activity", R"([{"kind":"dedup","title":"T","detail":"2 found","at":1700000000123}])",
       ""},
      {"opds_set_activity", "/opds/activity", R"([{}])", R"([{"kind":"","title":"","detail":"","at":0}])"},
      {"opds_set_downloads", "/opds/downloads",
       R"([{"id":"1","title":"A · Vol.02","vol":2,"status":"active","progress":0.25,"chapters":null,"reason":""}])",
       ""},
      {"opds_set_downloads", "/opds/downloads", R"([{"reason":"r","chapters":[10.5,11],"attempts":3,"id":"1"}])",
       R"([{"id":"1","title":"","vol":null,"status":"","progress":0,"chapters":[10.5,11],"reason":"r"}])"},
      {"opds_set_downloads", "/opds/downloads", R"([["1","A",null,"done",1]])",
       R"([{"id":"1","title":"A","vol":null,"status":"done","progress":1,"chapters":null,"reason":""}])"},
      {"opds_set_tasks", "/opds/tasks",
       R"([{"id":"t","kind":"dedup","title":"T","status":"done","progress":1,"message":"1 duplicate group found","result":{"groups":[]},"run_at":0}])",
       ""},
      {"opds_set_tasks", "/opds/tasks", R"([{"id":"t","run_at":1700000005000.5}])",
       R"([{"id":"t","kind":"","title":"","status":"","progress":0,"message":"","result":null,"run_at":1700000005000.5}])"},
  };
  for (const auto& c : cases) {
    auto r = call(c.command, Json{{"items", Json::parse(c.pushed)}});
    ASSERT_TRUE(r.ok) << r.value;
    EXPECT_EQ(r.value, nullptr);
    auto a = get(c.route);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.headers["content-type"], "application/json");
    // Boards carry no caching header, unlike the reader and music routes, which send no-store.
    EXPECT_EQ(a.headers.count("cache-control"), 0u);
    EXPECT_EQ(a.body, c.served.empty() ? c.pushed : c.served) << c.pushed;
  }
  // This list and the tools below are pushed by separate commands but served as one object, so
  // neither push may wipe the other's half.
  ASSERT_TRUE(call("opds_set_library_meta", Json{{"organizable", {"a", "b"}}}).ok);
  ASSERT_TRUE(call("opds_set_tools", Json{{"tools", Json{{"scheduling", true}, {"kinds", {"dedup"}}}}}).ok);
  EXPECT_EQ(get("/opds/library-meta").body,
            R"({"organizable":["a","b"],"tools":{"scheduling":true,"kinds":["dedup"]}})");
  // Reading a board is not a client's activity.
  EXPECT_EQ(call("opds_clients").value, Json::array());
}

TEST_F(RemoteTest, RefusedPushKeepsTheBoard) {
  start();
  // Written in full with its fields in served order, so the same text can be both pushed and
  // compared at the end.
  const std::string kept = R"([{"id":"1","title":"","vol":3,"status":"","progress":0,"chapters":null,"reason":""}])";
  ASSERT_TRUE(call("opds_set_downloads", Json{{"items", Json::parse(kept)}}).ok);
  struct Case {
    // The error reads from the innermost place outwards: for chapters [1,"2"] it names index 1,
    // then the field chapters, then item 0 of the list.
    std::string command, items, error;
  } cases[] = {
      {"opds_set_downloads", R"([{"id":"2","vol":2.5}])",
       "invalid type: floating point `2.5`, expected a non-negative integer for field `vol` at index 0"},
      {"opds_set_downloads", R"([{"id":"2","vol":-1}])",
       "invalid value: integer `-1`, expected a non-negative integer for field `vol` at index 0"},
      {"opds_set_downloads", R"([{"id":"2","progress":null}])",
       "invalid type: null, expected a number for field `progress` at index 0"},
      {"opds_set_downloads", R"([{"id":"2"},{"title":"no id"}])", "missing field `id` at index 1"},
      {"opds_set_downloads", R"([[]])", "missing field `id` at index 0"},
      {"opds_set_downloads", R"([["1","t",null,"s",0,null,"r","surplus"]])",
       "invalid length 8, expected at most 7 fields at index 0"},
      {"opds_set_downloads", R"([{"id":"2","title":null}])",
       "invalid type: null, expected a string for field `title` at index 0"},
      {"opds_set_downloads", R"([{"id":"2","chapters":[1,"2"]}])",
       "invalid type: string \"2\", expected a number at index 1 for field `chapters` at index 0"},
      {"opds_set_downloads", R"({"id":"2"})", "invalid type: map, expected a list of objects"},
      {"opds_set_tasks", R"([{"id":"2","run_at":null}])",
       "invalid type: null, expected a number for field `run_at` at index 0"},
      {"opds_set_activity", R"([{"at":1.5}])",
       "invalid type: floating point `1.5`, expected a non-negative integer for field `at` at index 0"},
  };
  for (const auto& c : cases) {
    auto r = call(c.command, Json{{"items", Json::parse(c.items)}});
    EXPECT_FALSE(r.ok) << c.items;
    EXPECT_EQ(r.value, fmt::format("invalid args `items` for command `{}`: {}", c.command, c.error));
  }
  // One of the refused lists had a valid item before the bad one. The old board is still whole, so
  // a push must be checked to its end before it replaces anything.
  EXPECT_EQ(get("/opds/downloads").body, kept);
  // Unlike the reader state, which may be left out, tools is a required argument.
  EXPECT_FALSE(call("opds_set_tools", Json::object()).ok);
  EXPECT_FALSE(call("opds_set_library_meta", Json{{"organizable", {1}}}).ok);
}

TEST_F(RemoteTest, ReaderAndMusicCommands) {
  start();
  struct Case {
    std::string path, body;
    int status;
    std::string answer;
    // The event has just action and value, in that order whatever order was posted; extra fields
    // are dropped and a missing value becomes null. Each route has its own set of actions: volume
    // is accepted for music but refused for the reader, and open the other way round.
    std::string event;  // the event's name and payload, when one is emitted
  } cases[] = {
      {"/opds/remote", R"({"action":"next"})", 200, R"({"ok":true})",
       R"(remote:command {"action":"next","value":null})"},
      {"/opds/remote", R"({"value":500,"action":"autoTurnSecs","x":1})", 200, R"({"ok":true})",
       R"(remote:command {"action":"autoTurnSecs","value":500})"},
      {"/opds/remote", R"({"action":"Next"})", 400, R"({"error":"unknown action"})", ""},
      {"/opds/remote", R"({"value":1})", 400, R"({"error":"unknown action"})", ""},
      {"/opds/remote", R"({"action":"volume","value":1})", 400, R"({"error":"unknown action"})", ""},
      {"/opds/remote", R"({"action":"next","action":"prev"})", 400, R"({"error":"unknown action"})", ""},
      {"/opds/remote", R"({"action":1})", 400, R"({"error":"unknown action"})", ""},
      {"/opds/remote", "{\"action\":\"next\xc3\"}", 400, R"({"error":"bad body"})", ""},
      {"/opds/music", R"({"action":"volume","value":0.5})", 200, R"({"ok":true})",
       R"(music:command {"action":"volume","value":0.5})"},
      {"/opds/music", R"({"action":"open","value":"s"})", 400, R"({"error":"unknown action"})", ""},
      {"/opds/music", R"(["play"])", 400, R"({"error":"unknown action"})", ""},
  };
  for (const auto& c : cases) {
    // Starts each case with an empty list, so the events counted below belong to this request
    // alone.
    emitter.clear();
    auto a = post(c.path, c.body);
    EXPECT_EQ(a.status, c.status) << c.body;
    EXPECT_EQ(a.body, c.answer) << c.body;
    EXPECT_EQ(a.headers["content-type"], "application/json") << c.body;
    EXPECT_EQ(a.headers["cache-control"], "no-store") << c.body;
    // Read straight after the answer with no waiting, so the command has to be emitted before the
    // server replies.
    auto events = emitter.events();
    if (c.event.empty()) {
      EXPECT_TRUE(events.empty()) << c.body;
    } else {
      ASSERT_EQ(events.size(), 1u) << c.body;
      EXPECT_EQ(events[0].first + " " + events[0].second.dump(), c.event);
    }
  }
  // "open" brings the window to the front before the reader is told.
  emitter.clear();
  EXPECT_EQ(post("/opds/remote", R"({"action":"open","value":"series-1"})").status, 200);
  auto events = emitter.events();
  // The window and the app share one emitter, so the positions in this list show which came first.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].first, "window:shown");
  EXPECT_EQ(events[1].first + " " + events[1].second.dump(), R"(remote:command {"action":"open","value":"series-1"})");
}

TEST_F(RemoteTest, SnapshotsLeaveLocalFieldsOut) {
  start();
  EXPECT_EQ(get("/opds/remote").body, R"({"reader":null})");
  EXPECT_EQ(get("/opds/music").body, R"({"music":null})");
  // path has to be removed at the top level and inside each recent entry. The "odd" string checks
  // that items which aren't objects pass through unchanged.
  Json reader =
      Json::parse(R"({"open":true,"recent":[{"id":"a","path":"/lib/A","read":1},"odd",{"id":"b","path":"/lib/B"}],
      "path":"/lib/A","chapter":1,"page":2})");
  ASSERT_TRUE(call("opds_set_reader_state", Json{{"reader", reader}}).ok);
  auto a = get("/opds/remote");
  EXPECT_EQ(a.body, R"({"reader":{"open":true,"recent":[{"id":"a","read":1},"odd",{"id":"b"}],"chapter":1,"page":2}})");
  EXPECT_EQ(a.headers["cache-control"], "no-store");

  Json music = Json::parse(R"({"path":"/m","art":"music://localhost/?art=1",
      "track":{"title":"T","art":"music://localhost/?art=2","youtube":false},
      "upNext":[{"title":"N","art":"https://i.example/n.jpg","path":"/m/n.mp3"},{"title":"L","art":"file:///x.jpg"},3],
      "playing":true})");
  ASSERT_TRUE(call("opds_set_music_state", Json{{"music", music}}).ok);
  EXPECT_EQ(
      get("/opds/music").body,
      R"({"music":{"track":{"title":"T","youtube":false},"upNext":[{"title":"N","art":"https://i.example/n.jpg"},{"title":"L"},3],"playing":true}})");
  // Null clears the snapshot. Leaving the argument out, as the reader push below does, has the
  // same effect.
  ASSERT_TRUE(call("opds_set_music_state", Json{{"music", nullptr}}).ok);
  EXPECT_EQ(get("/opds/music").body, R"({"music":null})");
  ASSERT_TRUE(call("opds_set_reader_state", Json::object()).ok);
  EXPECT_EQ(get("/opds/remote").body, R"({"reader":null})");

  // Pushed while stopped: dropped, and the next start begins empty.
  call("opds_stop");
  // Succeeds with null but stores nothing, which the read after the restart confirms.
  EXPECT_EQ(call("opds_set_reader_state", Json{{"reader", reader}}).value, nullptr);
  start();
  EXPECT_EQ(get("/opds/remote").body, R"({"reader":null})");
}

TEST_F(RemoteTest, RecentCoverAndOpenPage) {
  // Each chapter's pages are a size of their own, so the answer tells which page was served.
  auto series = [&](const std::string& name) {
    for (int c = 0; c < 3; ++c)
      for (int p = 0; p < 2; ++p)
        write_file(tmp / "lib" / name / fmt::format("Chapter {}", c + 1) / fmt::format("{:02}.jpg", p + 1),
                   test_images::jpeg(100 + 10 * c + p, 150 + 10 * c + p, c));
    return (tmp / "lib" / name).string();
  };
  // i in the cover route is an index into this list, so i=1 is series B. The paths stay on the
  // server and are what it opens.
  Json recent = Json::array({Json{{"id", "a"}, {"path", series("A")}}, Json{{"id", "b"}, {"path", series("B")}}});
  start();
  EXPECT_EQ(get("/opds/remote/cover?i=0").body, "no cover");  // nothing pushed yet
  ASSERT_TRUE(
      call("opds_set_reader_state",
           Json{{"reader",
                 Json{{"open", true}, {"recent", recent}, {"path", recent[1]["path"]}, {"chapter", 1}, {"page", 1}}}})
          .ok);
  // An answer that isn't a readable JPEG gives an empty size, so the comparison fails with a clear
  // message.
  auto size_of = [](const RawAnswer& a) { return image_size(a.body, ImageFormat::Jpeg).value_or(ImageSize{}); };
  auto cover = get("/opds/remote/cover?i=1");
  ASSERT_EQ(cover.status, 200) << cover.body;
  EXPECT_EQ(cover.headers["content-type"], "image/jpeg");
  EXPECT_EQ(cover.headers["cache-control"], "max-age=600");
  // Both sides grow threefold, so a small page is enlarged to fill the box.
  EXPECT_EQ(size_of(cover), (ImageSize{300, 450}));  // the first page, 100 × 150, fitted to the box
  // The list has two entries, so i=2 is past its end. In the last target the first i is not a
  // number, and the valid i=1 after it isn't tried.
  for (const char* target : {"/opds/remote/cover?i=2", "/opds/remote/cover?i=-1",
                             "/opds/remote/cover?i=", "/opds/remote/cover", "/opds/remote/cover?x=1&i=x&i=1"}) {
    auto a = get(target);
    EXPECT_EQ(a.status, 404) << target;
    EXPECT_EQ(a.body, "no cover") << target;
  }
  struct Case {
    std::string target;
    ImageSize size;  // of the page before fitting to 720 × 1080; {} for "no page"
  } pages[] = {
      {"/opds/remote/page", {111, 161}},           // the state's chapter 1, page 1
      {"/opds/remote/page?c=2", {121, 171}},       // chapter from the query, page from the state
      {"/opds/remote/page?c=x&p=0", {110, 160}},   // c not a number: the state's
      {"/opds/remote/page?p=+0&c=0", {100, 150}},  //
      {"/opds/remote/page?c=3", {}},               // no such chapter
  };
  for (const auto& c : pages) {
    auto a = get(c.target);
    // An empty size marks the cases where a 404 is expected; there is no image to measure.
    if (c.size == ImageSize{}) {
      EXPECT_EQ(a.status, 404) << c.target;
      EXPECT_EQ(a.body, "no page") << c.target;
      continue;
    }
    ASSERT_EQ(a.status, 200) << c.target;
    EXPECT_EQ(a.headers["cache-control"], "max-age=300");
    EXPECT_EQ(size_of(a), fit_in_box(c.size, 720, 1080)) << c.target;
  }
  // Page 0 of the series exists, so the refusal comes from the chapter alone: a fraction, a
  // negative number and a string are not usable as an index, and none is rounded or converted.
  for (const Json& chapter : {Json(1.5), Json(-1), Json("1")}) {
    ASSERT_TRUE(
        call("opds_set_reader_state",
             Json{{"reader", Json{{"recent", recent}, {"path", recent[0]["path"]}, {"chapter", chapter}, {"page", 0}}}})
            .ok);
    EXPECT_EQ(get("/opds/remote/page").body, "no page") << chapter;
  }
  EXPECT_EQ(get("/opds/remote/elsewhere").body, "not found");
}

// Many phones post while the desktop pushes, takes and others read: nothing lost, nothing twice, every
// board read whole.
TEST_F(RemoteTest, ConcurrentPostsPushesAndReads) {
  start();
  // Gives 48 × 10 = 480 different ids. Each poster also repeats i = 0, 3, 6 and 9, which makes 672
  // posts that must succeed.
  constexpr int kPosters = 48, kEach = 10, kReaders = 8;
  // The boards differ in ids and fields, so a mix of the two would match neither text.
  Json board_a = Json::array(), board_b = Json::array();
  for (int i = 0; i < 200; ++i) {
    board_a.push_back(Json{{"id", fmt::format("a{}", i)}, {"title", std::string(50, 'a')}});
    board_b.push_back(Json{{"id", fmt::format("b{}", i)}, {"progress", 0.5}});
  }
  ASSERT_TRUE(call("opds_set_downloads", Json{{"items", board_a}}).ok);
  // The expected text is taken from the server itself, since defaults are filled in and the served
  // form isn't the pushed one.
  std::string text_a = get("/opds/downloads").body;
  ASSERT_TRUE(call("opds_set_downloads", Json{{"items", board_b}}).ok);
  std::string text_b = get("/opds/downloads").body;

  std::atomic<bool> posting{true};
  std::atomic<int> torn{0}, failed{0};
  // A 503 is tried again up to 200 times with 5 ms between, about a second in all; any other
  // failure gives up at once. Failures are counted and checked after the threads have ended.
  auto post_until_answered = [&](const std::string& body) {
    for (int attempt = 0; attempt < 200; ++attempt) {
      auto a = post("/opds/download", body);
      if (a.status == 200) return;
      if (a.status != 503) break;  // only a full server may turn a post away
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ++failed;
  };
  std::vector<std::thread> threads;
  // The posters come first in the vector and the readers after them, which the two join loops
  // below rely on.
  for (int t = 0; t < kPosters; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        auto body = fmt::format(R"({{"id":"p{}-{}","chapters":[{}]}})", t, i, i);
        post_until_answered(body);
        if (i % 3 == 0) post_until_answered(body);  // the same request again
      }
    });
  for (int t = 0; t < kReaders; ++t)
    threads.emplace_back([&] {
      while (posting) {
        auto a = get("/opds/downloads");
        // An answer other than 200 is passed over, as a busy server may refuse a read; just a
        // successful body must be one of the two whole boards.
        if (a.status == 200 && a.body != text_a && a.body != text_b) ++torn;
      }
    });
  // Has no lock: the desktop thread alone appends until it is joined, and the last take is added
  // by the main thread afterwards.
  std::vector<Json> takes;
  std::thread desktop([&] {
    for (int round = 0; posting; ++round) {
      call("opds_set_downloads", Json{{"items", round % 2 ? board_a : board_b}});
      takes.push_back(call("opds_take_downloads").value);
    }
  });
  // The posters must finish before posting is cleared, because that flag ends the readers and the
  // desktop thread. Clearing it sooner would leave posts running with no load around them and
  // nobody emptying the queue.
  for (int t = 0; t < kPosters; ++t) threads[t].join();
  posting = false;
  for (std::size_t t = kPosters; t < threads.size(); ++t) threads[t].join();
  desktop.join();
  // Collects what was posted after the desktop's last take; without it those requests would be
  // counted as lost.
  takes.push_back(call("opds_take_downloads").value);

  EXPECT_EQ(failed, 0);
  EXPECT_EQ(torn, 0);
  // A repeat is queued again only once the first was taken, so no take holds one request twice.
  std::set<std::string> seen;
  for (const auto& list : takes) {
    // Uniqueness is checked within one take, while seen gathers the ids over all takes, where a
    // repeat is allowed.
    std::set<std::string> in_this;
    for (const auto& e : list) {
      EXPECT_TRUE(in_this.insert(e["id"].get<std::string>()).second) << e;
      seen.insert(e["id"].get<std::string>());
    }
  }
  // 480: each id came out at least once, so no accepted request was lost.
  EXPECT_EQ(seen.size(), std::size_t(kPosters * kEach));
}

TEST(QueryNumber, FirstMatchingSegmentOnly) {
  struct Case {
    std::string target;
    // Empty means no usable number. A leading plus is allowed, so +7 gives 7, and a minus is not.
    // 18446744073709551616 is 2^64, one more than the type can hold, and gives nothing instead of
    // wrapping to 0. The name must match whole, so ii is not i, while an i after a second question
    // mark is still found.
    std::optional<std::uint64_t> i;
  } cases[] = {
      {"/r?i=1", 1},
      {"/r?x=2&i=+7", 7},
      {"/r?i=", std::nullopt},
      {"/r?i=-1", std::nullopt},
      {"/r", std::nullopt},
      {"/r?i=x&i=1", std::nullopt},
      {"/r?a=1?i=3", 3},
      {"/r?ii=1", std::nullopt},
      {"/r?i=18446744073709551616", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(query_number(c.target, 'i'), c.i) << c.target;
}

}  // namespace
}  // namespace pln
