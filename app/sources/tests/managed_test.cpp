// The managed server against a stand-in release feed (testing/fake_releases.py) serving a release made at
// test time (testing/make_release.py), whose "java" starts the fake Suwayomi on a port of the test's own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "archive/testing/fixtures.hpp"
#include "core/app.hpp"
#include "net/http_client.hpp"
#include "platform/processes.hpp"
#include "platform/testing/reserved_port.hpp"
#include "platform/testing/scoped_env.hpp"
#include "sources/commands.hpp"
#include "sources/managed_install.hpp"
#include "sources/managed_server.hpp"

namespace pln {
namespace {

namespace fs = std::filesystem;
using fixtures::PortServer;
using fixtures::TempDir;

// The options stay unquoted so that the shell splits "--link outside" into two arguments. A failed
// ASSERT returns from this helper alone; the calling test is marked failed but runs on.
void make_release(const fs::path& out, const std::string& options = "") {
  const std::string cmd =
      fmt::format("python3 '{}/make_release.py' '{}' {}", PAGELIN_SOURCES_TESTING, out.string(), options);
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// The answer is dropped, so a post that fails shows up later, as a feed that doesn't behave as
// steered.
void post(const std::string& url, const Json& body) {
  FetchRequest r;
  r.method = "POST";
  r.url = url;
  r.body = body.dump();
  (void)http_fetch(r);
}

// Gives each test its own data folder, port, release feed and app. Member order matters: port_env
// is set before app is built, and app is built from emitter and data, so both must be declared
// before it and outlive it.
class ManagedServer : public ::testing::Test {
 protected:
  ManagedServer() : app(emitter, Folders{std::nullopt, data.path(), std::nullopt}) {
    // The states come first here and in the tests that build a further App; adopting and stopping
    // a server work on them.
    manage_sources_states(app);
    register_sources_commands(app.commands());
  }
  // Runs after a failed ASSERT as well, and while the members still exist, so the server is
  // stopped before its folder and port setting go away.
  ~ManagedServer() override { stop_managed_server(app); }

  // A feed of the release made with these options.
  void feed_release(const std::string& options = "") {
    make_release(releases.path() / "release.tar.gz", options);
    // Each call starts a new feed process on a port of its own, so steering must follow
    // feed_release, and knobs given to an earlier feed don't carry over.
    feed = std::make_unique<PortServer>(
        std::vector<std::string>{"python3", std::string(PAGELIN_SOURCES_TESTING) + "/fake_releases.py",
                                 (releases.path() / "release.tar.gz").string()});
    feed_env.reset();  // before the next one is set: it puts back what it found
    feed_env = std::make_unique<testing::ScopedEnv>("PAGELIN_SUWAYOMI_RELEASES_API", feed_url());
  }
  std::string feed_url() const { return fmt::format("http://127.0.0.1:{}", feed->port()); }
  void steer(const Json& knobs) const { post(feed_url() + "/_control", knobs); }

  std::vector<Json> setup_events() const {
    std::vector<Json> out;
    for (const auto& p : emitter.payloads("suwayomi:setup")) out.push_back(p);
    return out;
  }
  fs::path managed() const { return data.path() / "suwayomi-managed"; }
  // Tells whether a server answers on the port, no matter who started it.
  bool answers() const { return probe_managed_server(); }

  TempDir data, releases;
  testing::ReservedPort port;
  testing::ScopedEnv port_env{"PAGELIN_SUWAYOMI_PORT", std::to_string(port.number())};
  std::unique_ptr<PortServer> feed;
  std::unique_ptr<testing::ScopedEnv> feed_env;
  RecordingEmitter emitter;
  App app;
};

// Follows one install through its whole life: download, unpacking, start, adoption by a second
// install, stop, refusal after a change to its files, and removal. The steps build on each other,
// so their order can't be changed.
TEST_F(ManagedServer, InstallsWhatItChecksStartsItAndStopsIt) {
  feed_release();
  auto installed = install_managed_server(app);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(Json(*installed).dump(), R"({"installed":true,"running":true})");
  const auto events = setup_events();
  // A lower bound, because the number of progress events depends on how the download arrives. For
  // the same reason the labels below are searched for rather than expected at fixed places.
  ASSERT_GE(events.size(), 5u);
  EXPECT_EQ(events.front().dump(), R"({"phase":"download","done":0,"total":0,"label":"Finding latest Suwayomi…"})");
  EXPECT_EQ(events[1]["label"], "Downloading Suwayomi…");
  // The total is known from the first download event on and equals the size of the archive being
  // served.
  EXPECT_EQ(events[1]["total"], fs::file_size(releases.path() / "release.tar.gz"));
  std::vector<std::string> labels;
  for (const auto& e : events) labels.push_back(e["label"]);
  EXPECT_NE(std::find(labels.begin(), labels.end(), "Extracting…"), labels.end());
  EXPECT_NE(std::find(labels.begin(), labels.end(), "Starting Suwayomi…"), labels.end());
  EXPECT_EQ(events.back().dump(), R"({"phase":"done","done":1,"total":1,"label":"Ready"})");

  // The server got exactly its arguments; the web interface was seeded from the jar; the inner link kept.
  const fs::path server = managed() / "server" / "Suwayomi-Server-v2.0.1727-linux-x64";
  std::ifstream argv_file(managed() / "data" / "argv.json");
  const Json argv = Json::parse(argv_file);
  // Compares the whole command line, so an option that is added, dropped or moved in the start
  // code must be changed here too.
  EXPECT_EQ(argv.dump(), Json::array({(server / "jre/bin/java").string(),
                                      "-Dsuwayomi.tachidesk.config.server.rootDir=" + (managed() / "data").string(),
                                      "-Dsuwayomi.tachidesk.config.server.webUIChannel=BUNDLED",
                                      "-Dsuwayomi.tachidesk.config.server.webUIUpdateCheckInterval=0",
                                      "-Dsuwayomi.tachidesk.config.server.kcefEnabled=false",
                                      "-Dsuwayomi.tachidesk.config.server.systemTrayEnabled=false",
                                      "-Dsuwayomi.tachidesk.config.server.initialOpenInBrowserEnabled=false", "-jar",
                                      (server / "bin/Suwayomi-Server.jar").string()})
                             .dump());
  EXPECT_TRUE(fs::exists(managed() / "data" / "webUI" / "index.html"));
  EXPECT_TRUE(fs::is_symlink(server / "jre/legal/java.desktop/LICENSE"));
  EXPECT_FALSE(fs::exists(managed() / "download.tar.gz"));
  EXPECT_EQ(Json(managed_server_status(app)).dump(), R"({"installed":true,"running":true})");

  // Installed and answering: a second install adopts, emits nothing and downloads nothing.
  emitter.clear();
  // The events were cleared just before, so an empty list proves that this call reported no work.
  EXPECT_TRUE(install_managed_server(app));
  EXPECT_TRUE(setup_events().empty());

  stop_managed_server(app);
  EXPECT_FALSE(answers());
  // The process record goes with the server; a later run would otherwise find a record of a
  // process that has ended.
  EXPECT_FALSE(fs::exists(managed() / "server.pid"));
  EXPECT_EQ(Json(managed_server_status(app)).dump(), R"({"installed":true,"running":false})");

  // A launcher edited since the install never runs.
  { std::ofstream(server / "jre/bin/java", std::ios::app) << "# changed\n"; }
  EXPECT_EQ(install_managed_server(app).error(), kServerFilesChanged);
  EXPECT_FALSE(answers());

  auto removed = uninstall_managed_server(app);
  ASSERT_TRUE(removed) << removed.error();
  // Removal takes the whole managed folder, the server's data included.
  EXPECT_EQ(Json(*removed).dump(), R"({"installed":false,"running":false})");
  EXPECT_FALSE(fs::exists(managed()));
}

TEST_F(ManagedServer, ARefusedReleaseIsNeitherUnpackedNorRun) {
  // Each row pairs options for building the archive with knobs for the feed, so a fault can sit in
  // the archive or in how it is offered. A digest of 63 digits is treated as no checksum at all,
  // not as a mismatch.
  const struct {
    const char* what;
    const char* release;
    Json knobs;
    std::string error;
  } cases[] = {
      {"a wrong digest",
       "",
       {{"digest", "wrong"}},
       "The Suwayomi download was damaged (checksum mismatch). Try again."},
      {"63 digits", "", {{"digest", "short"}}, "The Suwayomi release has no checksum, so it wasn't installed."},
      {"no digest", "", {{"digest", "none"}}, "The Suwayomi release has no checksum, so it wasn't installed."},
      {"a wrong size", "", {{"size", "wrong"}}, "The Suwayomi download was damaged (checksum mismatch). Try again."},
      {"a cut download",
       "",
       {{"body", "truncated"}},
       "The Suwayomi download was damaged (checksum mismatch). Try again."},
      {"an endless download",
       "",
       {{"body", "endless"}},
       "The Suwayomi download was damaged (checksum mismatch). Try again."},
      {"an untrusted host",
       "",
       {{"url", "https://downloads.example.test/suwayomi-linux-x64.tar.gz"}},
       "The Suwayomi release points to a download Pagelin doesn't trust, so it wasn't installed."},
      {"a redirect elsewhere",
       "",
       {{"redirect", "http://127.0.0.1:1/x.tar.gz"}},
       "The Suwayomi release points to a download Pagelin doesn't trust, so it wasn't installed."},
      {"a refused listing", "", {{"status", 403}}, "Couldn't read the latest Suwayomi release (HTTP 403)."},
      {"no assets",
       "",
       {{"assets", false}},
       "Could not find a Suwayomi build for this platform in the latest release."},
      {"an outward link", "--link outside", Json::object(), "The archive holds an entry outside its folder: "},
      {"a file through a ../ link", "--link dotdot", Json::object(), "The archive holds an entry outside its folder: "},
      {"an absolute link", "--link absolute", Json::object(), "The archive holds an entry outside its folder: "},
      {"no runtime", "--no-launcher", Json::object(), "Bundled Java runtime missing after extract."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    feed_release(c.release);
    // Rows whose fault is in the archive post an empty object, which leaves the feed as it
    // started.
    steer(c.knobs);
    auto r = install_managed_server(app);
    ASSERT_FALSE(r);
    // Compares the beginning only, because the errors about links go on to name the entry.
    EXPECT_TRUE(r.error().starts_with(c.error)) << r.error();
    EXPECT_FALSE(answers());
    // An archive without a launcher passes the checks before unpacking, and the missing runtime is
    // noticed afterwards, so a server folder may remain in that case.
    if (std::string_view(c.release) != "--no-launcher") EXPECT_FALSE(fs::exists(managed() / "server"));
    EXPECT_FALSE(fs::exists(managed() / "download.tar.gz"));
    // These two are the files an archive could leave behind by writing through its link: one
    // beside the managed folder, one inside it but outside the server folder.
    EXPECT_FALSE(fs::exists(data.path() / "outside.txt"));
    EXPECT_FALSE(fs::exists(managed() / "escaped.txt"));
    // Clears what the case left, so that the next row starts without an install.
    fs::remove_all(managed());
  }
}

TEST_F(ManagedServer, AnUpdateReplacesTheServerAndARefusedOneRestoresIt) {
  feed_release();
  // A digest in capital letters must match as well.
  steer({{"digest", "upper"}});
  ASSERT_TRUE(install_managed_server(app));
  steer({{"tag", "v2.1.1801"}});
  // Checking installs nothing: it compares the installed version with the tag the feed now gives.
  const auto info = check_managed_update(app);
  EXPECT_EQ(Json(info).dump(), R"({"current":"2.0","latest":"v2.1.1801","update_available":true})");

  auto updated = update_managed_server(app);
  ASSERT_TRUE(updated) << updated.error();
  EXPECT_TRUE(answers());
  // Both working folders must be gone after a good update: the old server set aside and the new
  // one before it took its place.
  EXPECT_FALSE(fs::exists(managed() / ".server.old"));
  EXPECT_FALSE(fs::exists(managed() / ".server.new"));

  steer({{"body", "truncated"}});
  auto refused = update_managed_server(app);
  ASSERT_FALSE(refused);
  // The message wraps the reason for the refusal in brackets, which explains the full stop before
  // the closing one.
  EXPECT_EQ(refused.error(),
            "Update failed (The Suwayomi download was damaged (checksum mismatch). Try again.). Restored the previous "
            "version.");
  EXPECT_TRUE(answers());  // the previous server runs again
  EXPECT_TRUE(find_server_jar(app));
}

// An update killed after the old server was moved aside (on a file system that cannot exchange names)
// left nothing at "server": the next install puts the old one back instead of downloading again.
TEST_F(ManagedServer, AServerAKilledUpdateLeftAsideIsPutBack) {
  feed_release();
  ASSERT_TRUE(install_managed_server(app));
  // Stopped first, so that the answer checked at the end can come only from a server the second
  // install started.
  stop_managed_server(app);
  fs::rename(managed() / "server", managed() / ".server.old");
  // A half-made new folder must be cleared away, not taken for a server.
  fs::create_directories(managed() / ".server.new" / "half");
  steer({{"body", "truncated"}});  // a download now would fail
  auto again = install_managed_server(app);
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(answers());
  EXPECT_TRUE(find_server_jar(app));
  EXPECT_FALSE(fs::exists(managed() / ".server.old"));
  EXPECT_FALSE(fs::exists(managed() / ".server.new"));
}

// Runs of digits are compared as numbers from the left: 2 is below 10 although "2" sorts after "1"
// as text. When one list runs out first the longer is newer, so 1,1,1,1535 beats 1,1,1. Without
// digits on either side, a differing text counts as newer, as "alpha" does against "beta".
TEST(ManagedVersions, NewerByTheirRunsOfDigits) {
  const struct {
    const char *candidate, *reference;
    bool newer;
  } cases[] = {
      {"1.1.1-r1535", "1.1.1", true},
      {"2.0.0", "10.0", false},
      {"v2.0.1727", "2.0.1700", true},
      {"alpha", "beta", true},
      {"same", "same", false},
      {"2.0", "2.0", false},
      {"1.0", "", true},
      {"99999999999999999999.1", "0.2", true},  // the run too long for 64 bits is dropped
  };
  for (const auto& c : cases) EXPECT_EQ(is_newer_version(c.candidate, c.reference), c.newer) << c.candidate;
  // Exactly 64 hexadecimal digits of either case; a missing digest is as invalid as a short one.
  EXPECT_TRUE(valid_sha256_hex(std::string(64, 'A')));
  EXPECT_FALSE(valid_sha256_hex(std::string(63, 'a')));
  EXPECT_FALSE(valid_sha256_hex(std::string(63, 'a') + "g"));
  EXPECT_FALSE(valid_sha256_hex(std::nullopt));
}

TEST(ManagedTrust, ReleasesComeFromGitHubOverHttpsOnly) {
  // Without this, a feed address from the environment could decide what is trusted, and the table
  // is about the GitHub rule alone.
  testing::ScopedEnv no_feed("PAGELIN_SUWAYOMI_RELEASES_API", std::nullopt);
  const struct {
    const char* url;
    bool trusted;
  } cases[] = {
      {"https://github.com/Suwayomi/Suwayomi-Server/releases/download/v2/x.tar.gz", true},
      {"https://objects.githubusercontent.com/a/b", true},
      {"https://release-assets.githubusercontent.com/a/b?x=1", true},
      {"http://github.com/a", false},
      {"https://github.com.evil.test/a", false},
      {"https://evil.test/github.com/a", false},
      {"https://user@github.com/a", false},
      {"https://github.com:8443/a", false},
  };
  // The host has to match as a whole: GitHub's name as the start of a longer host or inside the
  // path doesn't count, and a user name or a port of its own is refused too.
  for (const auto& c : cases) EXPECT_EQ(trusted_release_url(c.url), c.trusted) << c.url;
}

TEST_F(ManagedServer, AStopEndsAServerThatIgnoresTheTerminateSignal) {
  feed_release();
  fs::create_directories(managed() / "data");
  // Written before the install, because the fake server has to find it when it starts. The install
  // must therefore cope with a data folder that is already there.
  fixtures::write_file(managed() / "data" / "ignore-term", "");
  ASSERT_TRUE(install_managed_server(app));
  const auto started = std::chrono::steady_clock::now();
  stop_managed_server(app);
  // A shorter stop would mean that the server was killed without the grace period or that it did
  // react to the signal. The bound sits a little under three seconds to leave room for timing.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2900));  // asked, then waited
  EXPECT_FALSE(answers());
}

TEST_F(ManagedServer, AServerLeftByAnEarlierRunIsAdoptedAndStoppedByANewOne) {
  feed_release();
  ASSERT_TRUE(install_managed_server(app));
  {
    RecordingEmitter other_emitter;
    // A second App on the same data folder stands for the program started again: it shares the
    // files on disk but none of the first one's memory.
    App next(other_emitter, Folders{std::nullopt, data.path(), std::nullopt});
    manage_sources_states(next);
    EXPECT_FALSE(idle_stop_managed_server(next));  // nothing of its own yet
    adopt_running_server(next);
    // True now, because adopting made the recorded server this App's own; the same call returned
    // false before.
    EXPECT_TRUE(idle_stop_managed_server(next));
    EXPECT_FALSE(answers());
  }
  // A record whose process id now belongs to another process touches nothing.
  const auto me = procfs_source()->process(current_pid());
  ASSERT_TRUE(me);
  // The process id is the test's own and alive, but the start time is off by one tick, so the
  // record must be read as belonging to an earlier process. A wrong match would signal the test
  // itself.
  fixtures::write_file(managed() / "server.pid",
                       Json{{"pid", current_pid()}, {"start_ticks", me->start_ticks + 1}, {"jar", "/x.jar"}}.dump());
  RecordingEmitter third_emitter;
  App third(third_emitter, Folders{std::nullopt, data.path(), std::nullopt});
  manage_sources_states(third);
  adopt_running_server(third);
  EXPECT_FALSE(idle_stop_managed_server(third));
  // Reaching the end of the test is the check here: this call must not signal the process named in
  // the record either.
  kill_port_listener(third);
}

TEST_F(ManagedServer, AServerOfSomeoneElseOnThePortIsNeverSignalled) {
  feed_release();
  PortServer foreign(
      {"python3", std::string(PAGELIN_SOURCES_TESTING) + "/fake_suwayomi.py", "--port", std::to_string(port.number())});
  // If the fake had started on another port, the rest of the test would pass without testing
  // anything.
  ASSERT_EQ(foreign.port(), port.number());
  // Not ours: no "installed, running" for it, and nothing installed beside it.
  auto taken = install_managed_server(app);
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(), fmt::format(fmt::runtime(kPortTaken), port.number()));
  EXPECT_FALSE(fs::exists(managed() / "server"));

  std::promise<bool> done;
  // The command answers through the resolver, perhaps from another thread, so get() below waits
  // for it. The promise is captured by reference and must live until then.
  auto answered = done.get_future();
  invoke(app, "suwayomi_managed_stop", Json::object(), Resolver([&](bool ok, const Json&) { done.set_value(ok); }));
  // Stopping succeeds even though there was nothing of its own to stop; the foreign server must
  // still answer afterwards.
  EXPECT_TRUE(answered.get());
  EXPECT_TRUE(answers());
  EXPECT_FALSE(idle_stop_managed_server(app));
  // The update first needs the port free. As the foreign server may not be signalled, the update
  // gives up before replacing anything.
  EXPECT_EQ(update_managed_server(app).error(),
            "Couldn't stop the running Suwayomi to update it. Stop it and try again.");
  EXPECT_TRUE(answers());
}

}  // namespace
}  // namespace pln
