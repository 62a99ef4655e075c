/*
 * Exercises how the program enters itself in a Linux desktop: autostart, the URL scheme handler,
 * icons and comic file types, plus the URL helpers that go with them. The tests that write files
 * first point the XDG variables into a temporary folder, so nothing lands in the account running
 * them, and then read the results back as text. One of them also asks gio whether it understands
 * what was written. The failure test takes the folders away and expects the calls to report it.
 */
#include "platform/desktop_entry.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include "platform/testing/scoped_env.hpp"
#include "platform/url.hpp"

namespace {

namespace fs = std::filesystem;
using pln::testing::ScopedEnv;
using pln::testing::TempDir;

using pln::testing::read_file;

TEST(DesktopEntry, ExecValueQuotesWhatTheFormatReserves) {
  // Two layers of escaping meet in the fourth case. Inside double quotes, a backslash goes before
  // a quote, dollar sign, backtick or backslash; the string rules of desktop files then double
  // each backslash, so $ comes out behind two backslashes and a single backslash becomes four. A
  // percent sign is doubled because it would otherwise start a field code such as %u, and an empty
  // argument would vanish without its quotes.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{"/usr/bin/pagelin"}, "/usr/bin/pagelin"},
      {{"/opt/My Apps/pagelin"}, R"("/opt/My Apps/pagelin")"},
      {{"/opt/100%/pagelin"}, "/opt/100%%/pagelin"},
      {{"/a\"b$c`d\\e"}, R"("/a\\"b\\$c\\`d\\\\e")"},
      {{"/bin/x", ""}, R"(/bin/x "")"},
  };
  for (const auto& [argv, want] : cases) EXPECT_EQ(pln::desktop_exec_value(argv), want) << argv[0];
}

TEST(DesktopEntry, AutostartWritesRemovesAndReads) {
  TempDir home;
  ScopedEnv config("XDG_CONFIG_HOME", (home.path() / ".config").string());
  // The application id itself ends in .desktop, so the file name carries that suffix twice.
  const fs::path entry = home.path() / ".config/autostart/com.pagelin.desktop.desktop";
  EXPECT_EQ(pln::autostart_entry_path(), entry);
  // An entry that does not exist yet counts as switched off, not as an error.
  EXPECT_FALSE(pln::autostart_enabled());

  ASSERT_TRUE(pln::enable_autostart(pln::TempLedger(), "/opt/pagelin dir/pagelin"));
  EXPECT_TRUE(pln::autostart_enabled());
  std::string text = read_file(entry);
  EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
  // The leading newline ties the key to the start of a line, and the space in the path forces the
  // quotes.
  EXPECT_NE(text.find("\nExec=\"/opt/pagelin dir/pagelin\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);

  // A desktop that hid the entry has switched it off.
  std::ofstream(entry, std::ios::app) << "Hidden=true\n";
  EXPECT_FALSE(pln::autostart_enabled());

  ASSERT_TRUE(pln::disable_autostart());
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(pln::autostart_enabled());
  EXPECT_TRUE(pln::disable_autostart());  // nothing to remove is fine
}

TEST(DesktopEntry, SchemeHandlerIsRegisteredAndKeepsOtherDefaults) {
  TempDir home;
  ScopedEnv config("XDG_CONFIG_HOME", (home.path() / "config").string());
  ScopedEnv data("XDG_DATA_HOME", (home.path() / "data").string());
  fs::create_directories(home.path() / "config");
  // The list starts with a comment, an unrelated default and another program already associated
  // with the scheme, so that the merge has something to lose in each place.
  std::ofstream(home.path() / "config/mimeapps.list")
      << "# mine\n[Default Applications]\ntext/html=browser.desktop\n"
         "[Added Associations]\nx-scheme-handler/pagelin=other.desktop;\n";

  ASSERT_TRUE(pln::register_url_scheme(pln::TempLedger(), "pagelin", "/usr/bin/pagelin"));
  std::string entry = read_file(home.path() / "data/applications/com.pagelin.desktop.desktop");
  EXPECT_NE(entry.find("\nExec=/usr/bin/pagelin %u\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nMimeType=x-scheme-handler/pagelin;\n"), std::string::npos);
  EXPECT_NE(entry.find("\nIcon=com.pagelin.desktop\n"), std::string::npos) << entry;

  std::string list = read_file(home.path() / "config/mimeapps.list");
  EXPECT_NE(list.find("# mine"), std::string::npos);
  EXPECT_NE(list.find("text/html=browser.desktop"), std::string::npos);
  // The newline right after the name marks this as the default line; in the association line
  // checked next, a semicolon follows instead.
  EXPECT_NE(list.find("x-scheme-handler/pagelin=com.pagelin.desktop.desktop\n"), std::string::npos) << list;
  EXPECT_NE(list.find("x-scheme-handler/pagelin=com.pagelin.desktop.desktop;other.desktop;"), std::string::npos)
      << list;

  // At the next start nothing changes.
  ASSERT_TRUE(pln::register_url_scheme(pln::TempLedger(), "pagelin", "/usr/bin/pagelin"));
  // The whole text is compared, so a name put into the association list a second time would show.
  EXPECT_EQ(read_file(home.path() / "config/mimeapps.list"), list);
}

TEST(DesktopEntry, IconGoesIntoTheUsersHicolorTheme) {
  TempDir home;
  ScopedEnv data("XDG_DATA_HOME", (home.path() / "data").string());
  // Placeholder text will do for the pictures, since the files are expected to hold the given
  // bytes unchanged.
  auto icons = pln::install_app_icon(pln::TempLedger(), "PNG-bytes", "<svg/>");
  ASSERT_TRUE(icons) << icons.error();
  EXPECT_EQ(*icons, home.path() / "data/icons");
  EXPECT_EQ(read_file(*icons / "hicolor/128x128/apps/com.pagelin.desktop.png"), "PNG-bytes");
  EXPECT_EQ(read_file(*icons / "hicolor/scalable/apps/com.pagelin.desktop.svg"), "<svg/>");
  // A newer build's icon replaces the old one.
  ASSERT_TRUE(pln::install_app_icon(pln::TempLedger(), "PNG2", "<svg/>"));
  EXPECT_EQ(read_file(*icons / "hicolor/128x128/apps/com.pagelin.desktop.png"), "PNG2");
}

// A file manager offers the program for comic archives; asking the desktop itself (gio) shows whether the
// entry is one it understands. The user's defaults are left as they were (no mimeapps.list is written;
// gio may still fall back to the only registered program on its own).
TEST(DesktopEntry, FileTypesAreOfferedNeverMadeDefault) {
  TempDir home;
  ScopedEnv config("XDG_CONFIG_HOME", (home.path() / "config").string());
  ScopedEnv data("XDG_DATA_HOME", (home.path() / "data").string());
  fs::create_directories(home.path() / "data/applications");
  // The cache covers three cases of the merge: the zip type already has a reader, which must stay
  // behind the new name; x-cbr has no line and gets one; text/plain is not a comic type and must
  // stay as it is.
  std::ofstream(home.path() / "data/applications/mimeinfo.cache")
      << "[MIME Cache]\napplication/vnd.comicbook+zip=reader.desktop;\ntext/plain=vim.desktop;\n";
  ASSERT_TRUE(pln::register_file_types(pln::TempLedger(), "/opt/pagelin dir/pagelin"));
  const std::string cache = read_file(home.path() / "data/applications/mimeinfo.cache");
  EXPECT_NE(cache.find("application/vnd.comicbook+zip=com.pagelin.desktop.files.desktop;reader.desktop;\n"),
            std::string::npos)
      << cache;
  EXPECT_NE(cache.find("text/plain=vim.desktop;\n"), std::string::npos) << cache;
  EXPECT_NE(cache.find("application/x-cbr=com.pagelin.desktop.files.desktop;\n"), std::string::npos) << cache;
  std::string entry = read_file(home.path() / "data/applications/com.pagelin.desktop.files.desktop");
  // %F takes a list of local files, whereas the scheme entry uses %u for a single URL.
  EXPECT_NE(entry.find("\nExec=\"/opt/pagelin dir/pagelin\" %F\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nMimeType=application/vnd.comicbook+zip;application/x-cbz;application/vnd.comicbook-rar;"
                       "application/x-cbr;\n"),
            std::string::npos)
      << entry;
  EXPECT_FALSE(fs::exists(home.path() / "config/mimeapps.list"));

  // The skip comes after the file checks, so a failure above is still reported on a machine
  // without gio.
  if (!fs::exists("/usr/bin/gio")) GTEST_SKIP() << "gio is not installed: the desktop's own view is not checked";
  ASSERT_TRUE(pln::register_file_types(pln::TempLedger(), "/bin/true"));  // the desktop lists only programs that exist
  for (const char* type : {"application/vnd.comicbook+zip", "application/vnd.comicbook-rar"}) {
    std::string out;
    // The child inherits the XDG variables set above, which is how gio comes to look into the
    // temporary folders. The deleter calls pclose even when an assertion leaves the loop early.
    std::unique_ptr<FILE, int (*)(FILE*)> gio(::popen(("/usr/bin/gio mime " + std::string(type)).c_str(), "r"),
                                              ::pclose);
    ASSERT_TRUE(gio);
    char buf[512];
    while (std::fgets(buf, sizeof buf, gio.get())) out += buf;
    const auto registered = out.find("Registered applications:");
    ASSERT_NE(registered, std::string::npos) << out;
    // The search starts at the heading because the lines before it can name the same program as
    // the default, which would not prove that it is registered.
    EXPECT_NE(out.find("com.pagelin.desktop.files.desktop", registered), std::string::npos) << type << "\n" << out;
  }
}

TEST(DesktopEntry, SchemeRegistrationFailsCleanlyWithoutFolders) {
  // HOME has to go as well, because the XDG folders fall back to paths below it when their own
  // variables are missing.
  ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv data("XDG_DATA_HOME", std::nullopt);
  ScopedEnv home("HOME", std::nullopt);
  EXPECT_FALSE(pln::register_url_scheme(pln::TempLedger(), "pagelin", "/usr/bin/pagelin"));
  EXPECT_FALSE(pln::enable_autostart(pln::TempLedger(), "/usr/bin/pagelin"));
  EXPECT_FALSE(pln::autostart_enabled());
  EXPECT_FALSE(pln::install_app_icon(pln::TempLedger(), "x", "y"));
}

TEST(Url, NormalisesAbsoluteUrlsOnly) {
  // The second case lowers the scheme and resolves the path: in /a/../b the .. cancels a, leaving
  // /b, while query and fragment stay. The https case drops the port that is the default for its
  // scheme and gains the root slash. Text without a scheme gives no value.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"pagelin://cb?x=1", "pagelin://cb?x=1"},
      {"PAGELIN://cb/a/../b?x=1#f", "pagelin://cb/b?x=1#f"},
      {"https://example.com:443", "https://example.com/"},
      {"pagelin:", "pagelin:"},
      {"not a url", std::nullopt},
      {"/just/a/path", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(pln::normalize_url(in), want) << in;
  EXPECT_EQ(pln::url_scheme("PageLin://x"), "pagelin");
  EXPECT_EQ(pln::url_scheme("/tmp/book.cbz"), std::nullopt);
}

}  // namespace
