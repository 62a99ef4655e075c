// The desktop services' plugin commands through the plugin router, with the window faked.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/system.hpp"
#include "platform/testing/fake_bus.hpp"
#include "platform/url.hpp"
#include "shell/desktop_plugins.hpp"
#include "shell/startup.hpp"

namespace pln {
namespace {

namespace fs = std::filesystem;
using testing::FakeBus;
using testing::ScopedEnv;
using testing::TempDir;

// Stands in for the file chooser: keeps each request for later inspection and returns the prepared
// answer, where nullopt plays a dialog closed without a choice.
class PickingWindow final : public NoWindowControl {
 public:
  Result<std::optional<std::vector<std::string>>> choose_paths(const FileDialogRequest& r) override {
    asked.push_back(r);
    return answer;
  }
  std::vector<FileDialogRequest> asked;
  std::optional<std::vector<std::string>> answer;
};

class DesktopPluginsTest : public ::testing::Test {
 protected:
  DesktopPluginsTest() : app(emitter, Folders{}) { prepare_app(app); }
  Result<Json> call(std::string_view name, const Json& args = Json::object()) {
    // A new host for each call, but over the fixture's own app, window and listeners, so what one
    // call changes is there for the next. Calls go straight to the plugin router, with no token or
    // message id.
    PluginHost host{app, window, listeners};
    return call_plugin(host, main_window_capabilities(), name, args);
  }
  RecordingEmitter emitter;
  App app;
  PickingWindow window;
  EventListeners listeners;
};

TEST_F(DesktopPluginsTest, TheDialogAnswersNullAPathOrAListAsAsked) {
  // The window always hands back a list. With "multiple" the page gets it as an array; without it,
  // as for "/lib" below, the page gets the one path as plain text.
  window.answer = std::vector<std::string>{"/a", "/b"};
  EXPECT_EQ(call("plugin:dialog|open", {{"options", {{"multiple", true}}}}), Json::array({"/a", "/b"}));
  window.answer = std::vector<std::string>{"/lib"};
  EXPECT_EQ(call("plugin:dialog|open",
                 {{"options",
                   {{"directory", true},
                    {"title", "Add library"},
                    {"defaultPath", "/home"},
                    {"filters", Json::array({{{"name", "Comics"}, {"extensions", {"cbz", "cbr"}}}})}}}}),
            Json("/lib"));
  window.answer = std::nullopt;
  EXPECT_EQ(call("plugin:dialog|open", Json::object()), Json(nullptr));

  // Stops the test here if a request is missing, since the lines below index into the list.
  ASSERT_EQ(window.asked.size(), 3u);
  const FileDialogRequest& folder = window.asked[1];
  EXPECT_TRUE(folder.directory);
  EXPECT_FALSE(folder.multiple);
  EXPECT_EQ(folder.title, "Add library");
  EXPECT_EQ(folder.default_path, "/home");
  ASSERT_EQ(folder.filters.size(), 1u);
  EXPECT_EQ(folder.filters[0].extensions, (std::vector<std::string>{"cbz", "cbr"}));
  EXPECT_FALSE(window.asked[2].directory);

  // A path from the home folder, as the music folder's chooser asks for ~/Music.
  window.answer = std::nullopt;
  call("plugin:dialog|open", {{"options", {{"directory", true}, {"defaultPath", "~/Music"}}}});
  ASSERT_EQ(window.asked.size(), 4u);
  ASSERT_TRUE(home_folder());
  // The "~" is replaced before the window sees the request, so the chooser gets a full path.
  EXPECT_EQ(window.asked[3].default_path, (*home_folder() / "Music").string());

  // A filter without its extensions is an error that names the missing key, not a filter that
  // matches everything.
  auto bad = call("plugin:dialog|open", {{"options", {{"filters", Json::array({{{"name", "x"}}})}}}});
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("extensions"), std::string::npos) << bad.error();
}

TEST_F(DesktopPluginsTest, TheOpenerOpensOnlyMailTelephoneAndWebUrls) {
  const std::vector<std::pair<std::string, bool>> cases{
      {"https://example.com/a?b=1", true},
      {"HTTP://example.com", true},
      {"mailto:me@example.com", true},
      {"tel:+441234", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"pagelin://cb", false},
      {"/etc/passwd", false},
      {"", false},
      {"ftp://example.com", false},
  };
  for (const auto& [url, allowed] : cases) {
    if (allowed) {
      EXPECT_TRUE(opener_allows(normalize_url(url).value_or(""))) << url;
      continue;
    }
    auto r = call("plugin:opener|open_url", {{"url", url}});
    ASSERT_FALSE(r) << url;
    // The message repeats the address as the page wrote it.
    EXPECT_EQ(r.error(), "Not allowed to open url " + url);
  }
}

TEST_F(DesktopPluginsTest, RevealGoesToTheFileManagerAndRefusesMissingPaths) {
  FakeBus bus;
  auto fm = testing::fake_file_manager(bus);
  TempDir dir;
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // revealed.
  std::ofstream(dir.path() / "a.cbz") << "x";
  EXPECT_EQ(call("plugin:opener|reveal_item_in_dir", {{"paths", {(dir.path() / "a.cbz").string()}}}), Json(nullptr));
  // The command takes either a list under "paths" or a single "path", and a folder as well as a
  // file.
  EXPECT_EQ(call("plugin:opener|reveal_item_in_dir", {{"path", dir.path().string()}}), Json(nullptr));
  auto missing = call("plugin:opener|reveal_item_in_dir", {{"paths", {(dir.path() / "gone").string()}}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or folder: " + (dir.path() / "gone").string());
  auto calls = fm->wait_calls(2);
  // Three commands but two calls: the missing path was refused with an error and not passed on.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].args, fmt::format("(['file://{}/a.cbz'], '')", dir.path().string()));
}

TEST_F(DesktopPluginsTest, AutostartAndNotificationsAnswerThroughThePlugins) {
  TempDir home;
  // Sends the autostart entry to a temporary folder, so enabling it leaves the real user's
  // settings alone. home is declared first and so outlives the variable that points to it.
  ScopedEnv config("XDG_CONFIG_HOME", home.path().string());
  // An address where nothing listens, so the notification answers do not depend on the desktop the
  // tests run on.
  ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
  EXPECT_EQ(call("plugin:autostart|is_enabled"), Json(false));
  EXPECT_EQ(call("plugin:autostart|enable"), Json(nullptr));
  EXPECT_TRUE(fs::exists(home.path() / "autostart/com.pagelin.desktop.desktop"));
  EXPECT_EQ(call("plugin:autostart|is_enabled"), Json(true));
  EXPECT_EQ(call("plugin:autostart|disable"), Json(nullptr));
  EXPECT_EQ(call("plugin:autostart|is_enabled"), Json(false));

  EXPECT_EQ(call("plugin:notification|is_permission_granted"), Json(false));  // no notification service
  EXPECT_EQ(call("plugin:notification|request_permission"), Json("denied"));
  // With no service to show it, a notification is reported as failed rather than dropped in
  // silence.
  EXPECT_FALSE(call("plugin:notification|notify", {{"options", {{"title", "t"}}}}));
}

TEST_F(DesktopPluginsTest, OnlyGrantedNamesReachAHandler) {
  PluginHost host{app, window, listeners};
  // The same command succeeds with the main window's capabilities, so the refusal comes from the
  // empty set.
  auto refused = call_plugin(host, Capabilities{}, "plugin:autostart|enable", Json::object());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Command plugin:autostart|enable not allowed by ACL");
  // "plugin:dialog|open" is granted and this is not: permission is given for each command, not for
  // a whole plugin.
  auto unknown = call("plugin:dialog|save");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "Command plugin:dialog|save not allowed by ACL");
}

// Window "main" reaches the updater; this build has no manifest address, and a handle no check gave is
// refused before anything is downloaded.
TEST_F(DesktopPluginsTest, TheUpdaterIsGrantedAndSaysWhatItCannotDo) {
  auto checked = call("plugin:updater|check");
  ASSERT_FALSE(checked);
  // An error from the updater itself and not from the ACL, which shows that the name was granted.
  EXPECT_EQ(checked.error(), "This build of Pagelin has no update address.");
  auto install = call("plugin:updater|download_and_install", {{"rid", 99}});
  ASSERT_FALSE(install);
  EXPECT_EQ(install.error(), "No update is ready to install.");
  // Progress is reported to the page as events; none were sent, so the refusal came before any
  // download had progress to report.
  EXPECT_TRUE(emitter.payloads("updater:progress").empty());
}

}  // namespace
}  // namespace pln
