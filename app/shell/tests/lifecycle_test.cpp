// Open-with files, deep links, hand-overs, the close handler's choice and open_folder, through the App
// the program builds.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <condition_variable>
#include <fstream>
#include <nlohmann/json.hpp>

#include "core/foreground.hpp"
#include "ocr/recognition_calls.hpp"
#include "platform/testing/fake_bus.hpp"
#include "shell/commands.hpp"
#include "shell/lifecycle.hpp"
#include "shell/open_files.hpp"
#include "shell/startup.hpp"
#include "shell/state.hpp"

namespace pln {
namespace {

namespace fs = std::filesystem;
using testing::FakeBus;
using testing::TempDir;

// Counts the requests to show a window without having one, and lets a test set what the tray query
// answers. It starts with no tray shown.
class CountingWindow final : public WindowHost {
 public:
  void show_main_window() override { ++shown; }
  bool tray_shown() const override { return tray; }
  std::atomic<int> shown{0};
  std::atomic<bool> tray{false};
};

// Runs the commands and the start-up functions on a prepared app. The app is declared last because
// it is built with the emitter and the window, so it must be constructed after them and destroyed
// before them.
class LifecycleTest : public ::testing::Test {
 protected:
  LifecycleTest() : app(emitter, Folders{}, &window) { prepare_app(app); }

  void touch(const fs::path& rel) {
    fs::create_directories((dir.path() / rel).parent_path());
    std::ofstream(dir.path() / rel) << "x";
  }
  std::string at(const fs::path& rel) const { return (dir.path() / rel).string(); }

  // Calls a command and waits for its answer: {"ok": bool, "value": …}.
  Json call(std::string_view name, const Json& args = Json::object()) {
    // The resolver captures these locals by reference, so call() may not return before the answer
    // is in. There is no time limit: a command that never answers hangs the test.
    std::mutex m;
    std::condition_variable cv;
    std::optional<Json> answer;
    invoke(app, name, args, Resolver([&](bool ok, const Json& v) {
             std::lock_guard l(m);
             answer = Json{{"ok", ok}, {"value", v}};
             // Notified with the mutex still held, so the waiter cannot wake, return and destroy
             // cv while this call is still using it.
             cv.notify_all();
           }));
    std::unique_lock l(m);
    // The predicate also covers an answer that came before the wait began, as when invoke resolves
    // on the calling thread.
    cv.wait(l, [&] { return answer.has_value(); });
    return *answer;
  }
  // Taking empties the queue, so a second call in a row answers an empty list.
  Json taken() { return call("take_open_files")["value"]; }

  TempDir dir;
  RecordingEmitter emitter;
  CountingWindow window;
  App app;
};

TEST_F(LifecycleTest, StartArgumentsQueueOnlyExistingChapterArchivesAndBooks) {
  touch("BOOK.CBZ");
  touch("second.cbr");
  touch("book.cbz.txt");
  // Every chapter kind the reader lists, and the books it answers with a sentence.
  for (const char* name : {"c.zip", "c.rar", "c.7z", "c.cb7", "v.pdf", "v.EPUB"}) touch(name);
  // A folder with an archive's name: the extension alone must not be enough to queue a path.
  fs::create_directory(dir.path() / "folder.cbz");
  const auto before = foreground_gate(app).quiet_deadline();

  // Eleven paths go in and eight come out, in the order given: the folder, the missing file and
  // the one ending in .txt are dropped. BOOK.CBZ and v.EPUB show that the case of the extension
  // does not matter.
  collect_open_files(app,
                     {"/usr/bin/pagelin", at("folder.cbz"), at("missing.cbz"), at("book.cbz.txt"), at("BOOK.CBZ"),
                      at("second.cbr"), at("c.zip"), at("c.rar"), at("c.7z"), at("c.cb7"), at("v.pdf"), at("v.EPUB")});
  EXPECT_EQ(taken(), Json::array({at("BOOK.CBZ"), at("second.cbr"), at("c.zip"), at("c.rar"), at("c.7z"), at("c.cb7"),
                                  at("v.pdf"), at("v.EPUB")}));
  EXPECT_EQ(taken(), Json::array());
  // One event stands for all eight files and its payload is null, so the page has to fetch the
  // paths with take_open_files.
  EXPECT_EQ(emitter.payloads("open-files"), std::vector<Json>{nullptr});
  EXPECT_EQ(window.shown, 1);
  // Files that were kept also move the foreground gate's quiet deadline later.
  EXPECT_GT(foreground_gate(app).quiet_deadline(), before);

  // Nothing kept: no event, no window, no queue entry.
  emitter.clear();
  collect_open_files(app, {"/usr/bin/pagelin"});
  collect_open_files(app, {"/usr/bin/pagelin", at("book.cbz.txt")});
  EXPECT_TRUE(emitter.events().empty());
  EXPECT_EQ(window.shown, 1);
  EXPECT_EQ(taken(), Json::array());
}

TEST_F(LifecycleTest, StartArgumentsStayAsGivenWhileHandOversJoinTheWorkingDirectory) {
  touch("shelf/x.cbz");
  touch("y.cbz");
  // The relative path in the next call is looked up from the process's working directory, so that
  // must be the folder holding shelf.
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  collect_open_files(app, {"pagelin", "shelf/x.cbz"});
  EXPECT_EQ(taken(), Json::array({"shelf/x.cbz"}));

  // With a working directory passed in, x.cbz becomes shelf/x.cbz under the temporary folder,
  // while the absolute path is left alone.
  collect_open_files(app, {"pagelin", "x.cbz", at("y.cbz")}, at("shelf"));
  EXPECT_EQ(taken(), Json::array({at("shelf/x.cbz"), at("y.cbz")}));

  // A working directory that is not absolute places nothing; absolute arguments still count.
  collect_open_files(app, {"pagelin", "y.cbz", at("y.cbz")}, "shelf");
  // The relative y.cbz does exist in the process's own directory, yet it is dropped: a hand-over
  // never falls back to that directory.
  EXPECT_EQ(taken(), Json::array({at("y.cbz")}));
  // The working directory belongs to the whole process, so later tests must not inherit this
  // test's temporary folder.
  ASSERT_EQ(::chdir("/"), 0);
}

TEST_F(LifecycleTest, APoisonedQueueDropsThePathsButStillShowsAndTells) {
  touch("a.cbz");
  auto& queue = app.state<PendingOpenFiles>();
  // The guard is destroyed while the exception unwinds, and that is what marks the queue as
  // poisoned.
  try {
    auto g = queue.lock();
    throw std::runtime_error("died holding the lock");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(queue.poisoned());
  collect_open_files(app, {"pagelin", at("a.cbz")});
  EXPECT_EQ(emitter.payloads("open-files").size(), 1u);
  EXPECT_EQ(window.shown, 1);
  // Taking from a poisoned queue is still a success with an empty list, not an error passed to the
  // page.
  EXPECT_EQ(call("take_open_files"), (Json{{"ok", true}, {"value", Json::array()}}));
}

TEST_F(LifecycleTest, DeepLinksAreRelayedOnlyAsListsOfUrls) {
  // Links are relayed in normalised form. In the second one the scheme becomes lower case and auth
  // is the host, so the .. cannot climb above the root and /../done becomes /done; the escaped %20
  // stays as it is.
  relay_deep_links(app, Json::array({"pagelin://cb?x=1", "PAGELIN://auth/../done?code=a%20b"}));
  EXPECT_EQ(emitter.payloads("deep-link"),
            std::vector<Json>{Json::array({"pagelin://cb?x=1", "pagelin://auth/done?code=a%20b"})});
  EXPECT_EQ(window.shown, 1);

  emitter.clear();
  // The last value holds one good link beside a bad one: a single bad element discards the whole
  // list.
  for (const Json& bad : {Json("pagelin://cb"), Json::object(), Json(nullptr), Json::array({1}),
                          Json::array({"pagelin://ok", "not a url"})})
    relay_deep_links(app, bad);
  EXPECT_TRUE(emitter.events().empty());
  EXPECT_EQ(window.shown, 1);
}

TEST_F(LifecycleTest, ASecondStartHandsOverLinksAndFiles) {
  touch("x.cbz");
  // The arguments are sorted by kind: the pagelin link goes out first, then the file joined to the
  // given directory. The https address is neither and is dropped.
  forward_second_instance(app, {"/usr/bin/pagelin", "pagelin://cb?x=1", "x.cbz", "https://example.com/"},
                          dir.path().string());
  auto events = emitter.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], (std::pair<std::string, Json>{"deep-link", Json::array({"pagelin://cb?x=1"})}));
  EXPECT_EQ(events[1], (std::pair<std::string, Json>{"open-files", nullptr}));
  EXPECT_EQ(taken(), Json::array({at("x.cbz")}));

  // A second start with nothing to hand over still brings the window up.
  emitter.clear();
  // Measured from here, because the hand-over above has already raised the count.
  int shown = window.shown;
  forward_second_instance(app, {"/usr/bin/pagelin"}, "/");
  EXPECT_TRUE(emitter.events().empty());
  EXPECT_EQ(window.shown, shown + 1);
}

TEST_F(LifecycleTest, ClosingFollowsCloseToTrayAndTheTrayHost) {
  EXPECT_EQ(close_action(app, true), CloseAction::Hide);
  EXPECT_EQ(close_action(app, false), CloseAction::Exit);  // nothing could show or bring back a hidden window
  // Hiding needs both the setting, which is on until changed, and a tray. With the setting off,
  // the tray no longer matters.
  ASSERT_EQ(call("set_close_to_tray", {{"enabled", false}})["ok"], true);
  EXPECT_EQ(close_action(app, true), CloseAction::Exit);
  EXPECT_EQ(close_action(app, false), CloseAction::Exit);
}

TEST_F(LifecycleTest, ThePageAsksWhetherATrayShowsTheIcon) {
  EXPECT_EQ(call("tray_shown"), (Json{{"ok", true}, {"value", false}}));
  window.tray = true;
  EXPECT_EQ(call("tray_shown"), (Json{{"ok", true}, {"value", true}}));
}

TEST_F(LifecycleTest, TheExitHookStopsTheRecognitionsInFlight) {
  // The entry registers itself as a running recognition and stays alive past the hook, so its stop
  // flag can be read afterwards.
  RecognitionCalls::Entry running(app.state<RecognitionCalls>().unlocked());
  run_exit_hook(app);
  EXPECT_TRUE(running.stop().requested());
}

TEST_F(LifecycleTest, SetupStopsAtATrayThatCannotBeMade) {
  touch("a.cbz");
  bool listened = false;
  // The first hook's error comes back unchanged, and setup ends there: the second hook does not
  // run and the start argument is not queued.
  auto failed =
      setup_app(app, {"pagelin", at("a.cbz")}, {[] { return Status(fail("no tray")); }, [&] { listened = true; }});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "no tray");
  EXPECT_FALSE(listened);
  EXPECT_EQ(taken(), Json::array());
}

TEST_F(LifecycleTest, OpenFolderRefusesAllButFolders) {
  FakeBus bus;
  auto fm = testing::fake_file_manager(bus);
  touch("file.txt");
  // Names ending in .app are refused in either case and with a trailing slash. Season.1 has
  // another extension, and .app on its own is a hidden name without one, so both open.
  for (const char* d : {"Plain", "Tools.app", "Caps.APP", "trail.app", "Season.1", ".app"})
    fs::create_directory(dir.path() / d);
  fs::create_directory_symlink(dir.path() / "Plain", dir.path() / "link");

  const Json refused{{"ok", false}, {"value", "Not a folder."}};
  const Json opened{{"ok", true}, {"value", nullptr}};
  const std::vector<std::pair<std::string, Json>> cases{
      {at("file.txt"), refused},  {at("missing"), refused},  {"", refused},
      {at("Tools.app"), refused}, {at("Caps.APP"), refused}, {at("trail.app") + "/", refused},
      {at("Plain"), opened},      {at("Season.1"), opened},  {at("link"), opened},
      {at(".app"), opened},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(call("open_folder", {{"path", path}}), want) << path;

  // Of the ten paths only the four opened ones reach the file manager. The link is passed under
  // its own path, not its target's.
  auto calls = fm->wait_calls(4);
  std::vector<std::string> shown;
  for (const auto& c : calls) shown.push_back(c.args);
  EXPECT_EQ(shown, (std::vector<std::string>{
                       fmt::format("(['file://{}'], '')", at("Plain")),
                       fmt::format("(['file://{}'], '')", at("Season.1")),
                       fmt::format("(['file://{}'], '')", at("link")),
                       fmt::format("(['file://{}'], '')", at(".app")),
                   }));
}

}  // namespace
}  // namespace pln
