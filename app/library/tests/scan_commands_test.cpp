// The scan and maintenance commands as the front end calls them: events through the application, the
// stop command during a running scan, and deletion into a real trash under a temporary home.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <nlohmann/json.hpp>

#include "command_call.hpp"
#include "core/app.hpp"
#include "fixture.hpp"
#include "library/commands.hpp"
#include "library/library_guard.hpp"
#include "library/library_watcher.hpp"
#include "library/scanning.hpp"

namespace pln {
namespace {

using namespace test;
namespace fs = std::filesystem;

// Keeps every event and lets a test act on one as it goes out.
class HookedEmitter final : public Emitter {
 public:
  std::function<void(std::string_view, const Json&)> hook;
  void emit(std::string_view name, const Json& payload) override {
    if (hook) hook(name, payload);
    recorded.emit(name, payload);
  }
  RecordingEmitter recorded;
};

class ScanCommands : public ::testing::Test {
 protected:
  ScanCommands() : app(emitter, Folders{}) {
    app.manage<ScanStop>("ScanStop");
    register_scan_commands(app.commands());
  }

  std::vector<std::string> make_series(int count) {
    std::vector<std::string> paths;
    for (int i = 1; i <= count; ++i) {
      make_tree(d / fmt::format("S{:02}", i), {"Ch 1/1.jpg"});
      paths.push_back((d / fmt::format("S{:02}", i)).string());
    }
    return paths;
  }

  TempDir d;
  HookedEmitter emitter;
  App app;
};

TEST_F(ScanCommands, ScanSeries) {
  make_tree(d.path(), {"One Piece/Ch 1/1.jpg", "Notes/a.txt"});
  auto one = call(app, "scan_series", {{"path", (d / "One Piece").string()}});
  ASSERT_TRUE(one.ok);
  EXPECT_EQ(one.value["id"], "one-piece");
  EXPECT_EQ(call(app, "scan_series", {{"path", (d / "Notes").string()}}).value, nullptr);
  const std::string file = (d / "Notes" / "a.txt").string();
  auto bad = call(app, "scan_series", {{"path", file}});
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.value, "Not a folder: " + file);
}

TEST_F(ScanCommands, PathScanStreamsEveryFindInBatches) {
  auto paths = make_series(60);
  auto out = call(app, "scan_series_paths", {{"root", d.path().string()}, {"paths", paths}});
  ASSERT_TRUE(out.ok) << out.value;
  EXPECT_EQ(out.value.size(), 60u);
  std::size_t batched = 0;
  for (const auto& b : emitter.recorded.payloads("scan:batch")) {
    EXPECT_LE(b["items"].size(), kScanBatchSize);
    batched += b["items"].size();
  }
  EXPECT_EQ(batched, 60u);
  auto events = emitter.recorded.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().first, "scan:progress");
  EXPECT_EQ(events.back().second.dump(),
            Json({{"root", d.path().string()}, {"done", 60}, {"total", 60}, {"label", ""}}).dump());
}

TEST_F(ScanCommands, StopDuringAScanReturnsWhatWasFound) {
  auto paths = make_series(80);
  // Every thread that finishes a path stops the scan before it could take another one.
  emitter.hook = [&](std::string_view name, const Json&) {
    if (name != "scan:progress") return;
    auto r = call(app, "library_scan_stop", Json::object());
    EXPECT_TRUE(r.ok && r.value.is_null());
  };
  ASSERT_TRUE(call(app, "library_scan_begin", Json::object()).ok);
  auto out = call(app, "scan_series_paths_shallow", {{"root", "r"}, {"paths", paths}});
  ASSERT_TRUE(out.ok);
  // The first series of each pool thread at most.
  emitter.hook = nullptr;
  EXPECT_GE(out.value.size(), 1u);
  EXPECT_LE(out.value.size(), 4u);
  EXPECT_EQ(emitter.recorded.payloads("scan:progress").back()["done"], 80);
  // Stopped until the next begin.
  EXPECT_EQ(call(app, "scan_library_stat", {{"root", d.path().string()}, {"only", nullptr}}).value, Json::array());
  ASSERT_TRUE(call(app, "library_scan_begin", Json::object()).ok);
  EXPECT_EQ(call(app, "scan_library_stat", {{"root", d.path().string()}}).value.size(), 80u);
}

constexpr const char* kTrashHome = "PAGELIN_TRASH_HOME";

// GLib reads the home and data folders once per process, so the real trash runs in a child whose
// environment points them into the fixture.
TEST(DeleteIntoTrash, SeriesAndLinkedSeries) {
  TempDir d;
  make_tree(d.path(), {"home/", "lib/Series/Ch 1/1.jpg", "lib/Real/Ch 1/1.jpg"});
  fs::create_directory_symlink(d / "lib" / "Real", d / "lib" / "Alias");
  const std::string home = (d / "home").string();
  EXPECT_EQ(test::run_child_tests(
                "DeleteIntoTrashChild.*",
                {{kTrashHome, d.path().string()}, {"HOME", home}, {"XDG_DATA_HOME", home + "/.local/share"}}, false),
            0);
  const fs::path trash = d / "home" / ".local" / "share" / "Trash";
  EXPECT_TRUE(fs::is_regular_file(trash / "files" / "Series" / "Ch 1" / "1.jpg"));
  EXPECT_TRUE(fs::is_symlink(trash / "files" / "Alias"));
  EXPECT_TRUE(fs::is_regular_file(d / "lib" / "Real" / "Ch 1" / "1.jpg"));  // the link's target stays
  EXPECT_FALSE(fs::exists(d / "lib" / "Series"));
  EXPECT_FALSE(fs::is_symlink(d / "lib" / "Alias"));
  std::ifstream info(trash / "info" / "Series.trashinfo");
  std::string text((std::istreambuf_iterator<char>(info)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("[Trash Info]"), std::string::npos);
  EXPECT_NE(text.find("Path=" + (d / "lib" / "Series").string()), std::string::npos) << text;
  EXPECT_TRUE(fs::exists(trash / "info" / "Alias.trashinfo"));
}

TEST(DeleteIntoTrashChild, Moves) {
  const char* fixture = std::getenv(kTrashHome);
  if (!fixture) GTEST_SKIP() << "runs only as the child of DeleteIntoTrash.SeriesAndLinkedSeries";
  const fs::path d(fixture);
  NullEmitter events;
  App app(events, Folders{});
  app.manage<LibraryWatcher>("LibraryWatcher");
  register_scan_commands(app.commands());
  const std::string lib = (d / "lib").string();
  std::vector<std::string> paths = {lib + "/Series", lib + "/Alias", lib + "/Gone"};
  // Roots the guard does not know are no roots: nothing is deleted through them.
  EXPECT_EQ(call(app, "delete_series", {{"libraryRoots", {lib}}, {"paths", paths}}).value, "Library folder not found.");
  EXPECT_TRUE(fs::exists(d / "lib" / "Series"));
  set_library_roots(app, {lib});
  auto out = call(app, "delete_series", {{"libraryRoots", {lib}}, {"paths", paths}});
  EXPECT_TRUE(out.ok) << out.value;
  EXPECT_EQ(out.value, Json({lib + "/Series", lib + "/Alias"}));
  auto refused = call(app, "delete_series", {{"libraryRoots", {lib}}, {"paths", {lib}}});
  EXPECT_EQ(refused.value, "Refusing to delete a folder outside your library: " + lib);
}

}  // namespace
}  // namespace pln
