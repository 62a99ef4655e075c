/*
 * Checks that folders, files and notifications reach the D-Bus services of the session, and what
 * happens when no service answers. A fake bus records the calls, and their arguments are compared
 * as printed text, which pins both order and encoding. The test binary also has a second role:
 * started with PLN_TEST_SHOW_FOLDER set, it opens that folder and exits before any test runs,
 * giving one test the fresh process it needs.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fmt/format.h>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/desktop_open.hpp"
#include "platform/notifications.hpp"
#include "platform/testing/fake_bus.hpp"

// Passed to posix_spawn below, so that the child sees the variables ScopedEnv has changed in this
// process.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Run as a child of the test: opens the folder named by the variable and exits 0 when that succeeded.
const bool kShowFolderMode = [] {
  if (const char* folder = std::getenv("PLN_TEST_SHOW_FOLDER")) {
    auto opened = pln::show_folder(folder);
    if (!opened) std::fprintf(stderr, "%s\n", opened.error().c_str());
    // This runs while globals are being initialised, so the child ends before main; _Exit also
    // skips static destructors. The parent learns the outcome from the status alone.
    std::_Exit(opened ? 0 : 1);
  }
  return false;
}();
using namespace std::chrono_literals;
using pln::testing::FakeBus;
using pln::testing::FakeService;
using pln::testing::ScopedEnv;
using pln::testing::TempDir;

// The eight inputs of Notify set the shape of the tuples compared below: 'Pagelin', 0, '', title,
// body, [], {}, -1.
constexpr const char* kNotifications = R"(<interface name="org.freedesktop.Notifications">
  <method name="GetServerInformation">
    <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    <arg type="s" direction="out"/>
  </method>
  <method name="Notify">
    <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
  </method>
</interface>)";

TEST(DesktopOpen, FoldersAndItemsGoToTheFileManagerService) {
  FakeBus bus;
  auto fm = pln::testing::fake_file_manager(bus);
  TempDir dir;
  fs::create_directory(dir.path() / "My Books");
  std::ofstream(dir.path() / "My Books/a b.cbz") << "x";

  ASSERT_TRUE(pln::show_folder(dir.path() / "My Books"));
  ASSERT_TRUE(pln::reveal_item(dir.path() / "My Books/a b.cbz"));
  auto calls = fm->wait_calls(2);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].method, "ShowFolders");
  // Paths travel as file URIs, so the space in "My Books" becomes %20 while the slashes stay.
  EXPECT_EQ(calls[0].args, fmt::format("(['file://{}/My%20Books'], '')", dir.path().string()));
  EXPECT_EQ(calls[1].method, "ShowItems");
  EXPECT_EQ(calls[1].args, fmt::format("(['file://{}/My%20Books/a%20b.cbz'], '')", dir.path().string()));
}

// Without a file manager service the folder goes to the default application of folders, without the EGL
// vendors the program hid from itself alone. Run in a child process, since GIO reads the application
// folders once per process.
TEST(DesktopOpen, WithoutTheServiceTheFolderOpensWithItsDefaultApplication) {
  TempDir dir;
  const fs::path data = dir.path() / "data", config = dir.path() / "config", marker = dir.path() / "opened";
  fs::create_directories(data / "applications");
  fs::create_directories(config);
  fs::create_directory(dir.path() / "shelf");
  const fs::path script = dir.path() / "fake-file-manager";
  // The script prints its argument and then the EGL variable, or the word unset if that variable
  // is absent; an empty value would print nothing there. Writing to .part and renaming keeps the
  // waiting loop from reading a half-written marker.
  std::ofstream(script) << "#!/bin/sh\nprintf '%s %s' \"$1\" \"${__EGL_VENDOR_LIBRARY_FILENAMES-unset}\" > "
                        << marker.string() << ".part && mv " << marker.string() << ".part " << marker.string() << "\n";
  ::chmod(script.c_str(), 0755);
  std::ofstream(data / "applications/fake-fm.desktop")
      << "[Desktop Entry]\nType=Application\nName=Fake\nExec=" << script.string() << " %u\nMimeType=inode/directory;\n";
  std::ofstream(config / "mimeapps.list") << "[Default Applications]\ninode/directory=fake-fm.desktop\n";

  // Should waitpid not fill it in, -1 does not pass WIFEXITED and the test fails.
  int status = -1;
  {
    // The system-wide folders are redirected along with the user's, so an installed file manager
    // cannot be picked. The dead bus address rules out the service. The last two variables imitate
    // a program that has hidden the EGL vendors from itself. All of them must last until the child
    // has been waited for.
    ScopedEnv a("XDG_DATA_HOME", data.string()), b("XDG_DATA_DIRS", data.string()),
        c("XDG_CONFIG_HOME", config.string()), d("XDG_CONFIG_DIRS", config.string()),
        e("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"),
        f("PLN_TEST_SHOW_FOLDER", (dir.path() / "shelf").string()), g("__EGL_VENDOR_LIBRARY_FILENAMES", "/dev/null"),
        h("PAGELIN_EGL_VENDORS_HIDDEN", "1");
    std::string self = fs::read_symlink("/proc/self/exe").string();
    char* argv[] = {self.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, environ), 0);
    ::waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The handler runs detached and renames its marker into place when done; the deadline only catches a hang.
  for (auto until = std::chrono::steady_clock::now() + 60s;
       !fs::exists(marker) && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(20ms);
  std::ifstream in(marker);
  std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got, (dir.path() / "shelf").string() + " unset");  // GIO passes local files to %u as paths
}

TEST(DesktopOpen, NoBusAndNoHandlerIsAnErrorSentence) {
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
  // No program is expected to handle this made-up scheme, so the call has nowhere to go even on a
  // full desktop.
  EXPECT_FALSE(pln::open_uri("pagelin-no-such-scheme:x"));
  EXPECT_FALSE(pln::notification_service_available());
  auto shown = pln::show_notification("t", "b");
  ASSERT_FALSE(shown);
  EXPECT_FALSE(shown.error().empty());
}

TEST(Notifications, GoToTheNotificationService) {
  FakeBus bus;
  FakeService service(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", kNotifications,
                      {{"GetServerInformation", "('fake', 'test', '1', '1.2')"}, {"Notify", "(uint32 7,)"}});
  EXPECT_TRUE(pln::notification_service_available());
  // The byte E9 alone is not valid UTF-8, which D-Bus requires of strings. It arrives as the
  // replacement character, the bytes EF BF BD, and the text around it is kept.
  ASSERT_TRUE(pln::show_notification("Chapter ready", std::string("caf\xe9 done", 9)));
  auto calls = service.wait_calls(2);
  ASSERT_EQ(calls.size(), 2u);
  // The service has been called once before Notify, so this notification is at index 1 and the
  // next at index 2.
  EXPECT_EQ(calls[1].method, "Notify");
  EXPECT_EQ(calls[1].args, "('Pagelin', 0, '', 'Chapter ready', 'caf\xEF\xBF\xBD done', [], {}, -1)");

  // A body whose text came from the network never reaches the server as markup.
  ASSERT_TRUE(pln::show_notification("Pagelin Share", "<b>Lap</b> & <a href='x'>co</a> wants to send you 1 item."));
  calls = service.wait_calls(3);
  ASSERT_EQ(calls.size(), 3u);
  // Notification servers may render markup in the body, so angle brackets, the ampersand and
  // apostrophes arrive as entities and the text is shown literally.
  EXPECT_EQ(
      calls[2].args,
      "('Pagelin', 0, '', 'Pagelin Share', '&lt;b&gt;Lap&lt;/b&gt; &amp; &lt;a href=&apos;x&apos;&gt;co&lt;/a&gt; "
      "wants to send you 1 item.', [], {}, -1)");
}

}  // namespace
