/*
 * Checks the parsing of share addresses and the filtering of change batches as plain functions,
 * and drives the network commands and the library watcher through an App. Commands are called by
 * name with JSON arguments and answer a flag and a value, while the watcher reports through the
 * emitter as "library:changed" events. Mounts are faked, but folders and file changes are real.
 * Most watcher tests move the clock by hand: they wait until the watcher has read it, advance it
 * by the quiet time, and stop the watcher before concluding that no further event came.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "command_call.hpp"
#include "core/app.hpp"
#include "core/testing/counting_clock.hpp"
#include "library/library_watcher.hpp"
#include "library/network.hpp"

namespace pln {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using namespace test;

// --- net_mount ---------------------------------------------------------------------------------------

TEST(ShareAddress, AcceptsWhatTheSystemCanConnect) {
  struct Case {
    const char* url;
    // The web schemes map to WebDAV: http gives Dav and https gives Davs.
    ShareProtocol protocol;
    const char* server;
    // Empty means the protocol's usual port. 445 for smb and 80 for http are therefore dropped,
    // while 4450 is kept; 99999 does not fit 16 bits and is treated like no port.
    std::optional<std::uint16_t> port;
    // Slashes at both ends are trimmed but inner ones stay, so "//Manga//Sub///" becomes
    // "Manga//Sub". The path keeps its case, unlike the server, which is put in lower case.
    const char* path;
  } cases[] = {
      {"smb://NAS/Manga/", ShareProtocol::Smb, "nas", {}, "Manga"},
      {"SMB://nas//Manga//Sub///", ShareProtocol::Smb, "nas", {}, "Manga//Sub"},
      {"smb://server", ShareProtocol::Smb, "server", {}, ""},
      {"smb://server/", ShareProtocol::Smb, "server", {}, ""},
      {"https://Cloud.Example:8443/dav", ShareProtocol::Davs, "cloud.example", 8443, "dav"},
      {"http://host", ShareProtocol::Dav, "host", {}, ""},
      {"http://host:80/a b", ShareProtocol::Dav, "host", {}, "a b"},  // the protocol's own port
      {"smb://nas:445/m", ShareProtocol::Smb, "nas", {}, "m"},
      {"smb://nas:4450/m", ShareProtocol::Smb, "nas", 4450, "m"},
      {"smb://nas:abc/m", ShareProtocol::Smb, "nas", {}, "m"},  // not a port: left out
      {"smb://nas:99999/m", ShareProtocol::Smb, "nas", {}, "m"},
      {"https://10.0.0.2/x", ShareProtocol::Davs, "10.0.0.2", {}, "x"},
  };
  for (const auto& c : cases) {
    auto a = parse_share_address(c.url, std::nullopt);
    // ASSERT leaves the test here, because reading the fields of a result that holds an error
    // would be undefined. The error text is evaluated just when the check fails.
    ASSERT_TRUE(a.has_value()) << c.url << ": " << a.error();
    EXPECT_EQ(a->protocol, c.protocol) << c.url;
    EXPECT_EQ(a->server, c.server) << c.url;
    EXPECT_EQ(a->port, c.port) << c.url;
    EXPECT_EQ(a->path, c.path) << c.url;
    EXPECT_FALSE(a->user.has_value());
  }
}

// The rows also fix the order of the checks, which decides the sentence shown when several rules
// are broken. "\\nas\share" has no scheme either, yet gets the sentence about characters, and a
// wrong scheme is reported before a bad user name.
TEST(ShareAddress, RefusesWithTheSentenceOfEachRule) {
  const std::string chars = "That address has characters a share address can't have.";
  const std::string like = "Use an address like smb://server/share or https://server.";
  const std::string scheme = "Only smb://, https:// and http:// addresses can be connected.";
  const std::string server = "That doesn't look like a server name.";
  const std::string user = "The user name can only have letters, numbers and . _ @ -";
  struct Case {
    // A std::string and not a char pointer, so that an address can contain a zero byte. That row
    // passes its length, 13, since a plain literal would end at the zero.
    std::string url;
    std::optional<std::string> user;
    std::string error;
  } cases[] = {
      {"smb://nas/\"x\"", {}, chars},
      {"smb://nas/a\\b", {}, chars},
      {"\\\\nas\\share", {}, chars},
      {std::string("smb://nas/a\0b", 13), {}, chars},
      {"smb://nas/a\tb", {}, chars},
      {"smb://nas/a\x7f", {}, chars},
      {"smb://nas/a\xc2\x85", {}, chars},  // U+0085, a C1 control
      {"nas/share", {}, like},
      {"smb:/nas/share", {}, like},
      {"ftp://nas/share", {}, scheme},
      {"dav://nas/share", {}, scheme},
      {"://nas", {}, scheme},
      {"smb://my_nas/share", {}, server},
      {"smb:///share", {}, server},
      {"smb://:445/share", {}, server},
      {"smb://user@nas/share", {}, server},
      {"https://[::1]/x", {}, server},
      {"smb://" + std::string(254, 'a') + "/s", {}, server},
      {"smb://nas/share", std::string("me; rm -rf"), user},
      {"smb://nas/share", std::string("DOMAIN\\me"), user},
      {"ftp://nas/share", std::string("bad user"), scheme},  // the address is checked first
  };
  for (const auto& c : cases) {
    auto a = parse_share_address(c.url, c.user);
    ASSERT_FALSE(a.has_value()) << c.url;
    EXPECT_EQ(a.error(), c.error) << c.url;
  }
  // A server name may have 253 characters, the longest a DNS name can be. The table above refuses
  // 254.
  EXPECT_TRUE(parse_share_address("smb://" + std::string(253, 'a') + "/s", {}).has_value());
  EXPECT_EQ(parse_share_address("smb://nas/s", std::string("a.b_c@d-e"))->user, "a.b_c@d-e");
  EXPECT_FALSE(parse_share_address("smb://nas/s", std::string(""))->user.has_value());
}

// Stands in for the system's mounting: it answers with whatever the test put in next and records
// the addresses that got this far, so a test can also prove that one did not.
class FakeMounter final : public Mounter {
 public:
  MountOutcome mount(const ShareAddress& a) override {
    std::lock_guard l(mutex);
    seen.push_back(a);
    return next;
  }
  std::mutex mutex;
  // Stays in force until a test replaces it; mount returns a copy.
  MountOutcome next;
  std::vector<ShareAddress> seen;
};

// Builds an App with the network commands on test doubles. What the app uses has to outlive it, so
// the order of the members matters: they are destroyed in reverse, the app before the emitter and
// the clock.
class NetworkCommandsTest : public ::testing::Test {
 protected:
  // Shared by the watcher's settings and the tests, so advancing the clock by this much makes a
  // waiting batch due.
  static constexpr auto kQuiet = 300ms;
  NetworkCommandsTest() : app(emitter, Folders{}) {
    app.manage<LibraryWatcher>("LibraryWatcher");
    NetworkDeps deps;
    deps.mounter = mounter;
    // The lambda gets its own copy of the shared future instead of a pointer to the fixture,
    // because a probe thread can still be running when the fixture is gone.
    deps.probe = [hung = hung](const std::string& p) { return probe(p, hung); };
    deps.probe_timeout = 300ms;
    deps.watcher.quiet = kQuiet;
    // The watcher's time is the test's: a burst stays one batch however slowly a busy machine writes it.
    deps.watcher.tick = 5ms;
    deps.watcher.clock = &clock;
    register_network_commands(app.commands(), deps);
  }
  // Runs before the members are destroyed and wakes the probes still waiting under "/hang", so
  // their threads can finish.
  ~NetworkCommandsTest() override { release_hung_probes.set_value(); }

  // Paths beginning "/hang" never answer until the test ends, "/boom" throws, "/net" are shares. The
  // probe outlives the test on its detached thread, so it holds nothing of the fixture.
  static RootInfo probe(const std::string& p, std::shared_future<void> hung) {
    if (p.starts_with("/hang")) hung.wait();
    if (p.starts_with("/boom")) throw std::runtime_error("probe died");
    // A path under "/hang" gets here too, but after its release, when the command has long since
    // answered without it.
    auto info = root_drive_info(p);
    // These paths don't exist on the disk, so the real answer is replaced by that of a share which
    // is online.
    if (p.starts_with("/net")) info = RootInfo{p, true, true, "smb"};
    return info;
  }

  testing::CountingClock clock;  // outlives the app's watcher
  RecordingEmitter emitter;
  App app;
  std::shared_ptr<FakeMounter> mounter = std::make_shared<FakeMounter>();
  std::promise<void> release_hung_probes;
  // Declared after the promise, because members are initialised in the order of their declaration
  // and this one takes its future from it.
  std::shared_future<void> hung = release_hung_probes.get_future().share();
};

TEST_F(NetworkCommandsTest, MountAnswersThePathCancelledOrTheSystemsError) {
  mounter->next = {MountOutcome::Kind::Mounted, "/run/user/1000/gvfs/smb-share:server=nas,share=manga"};
  auto r = call(app, "net_mount", {{"url", "smb://NAS/Manga/"}, {"user", "me@home"}});
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.value, "/run/user/1000/gvfs/smb-share:server=nas,share=manga");
  ASSERT_EQ(mounter->seen.size(), 1u);
  // The "@" in the user name is written as %40; otherwise it would read as the separator between
  // user and server. The server is in lower case and the path has lost its last slash.
  EXPECT_EQ(share_uri(mounter->seen[0]), "smb://me%40home@nas/Manga");

  mounter->next = {MountOutcome::Kind::Cancelled};
  // A null user counts as none, as does the missing one in the call further down.
  r = call(app, "net_mount", {{"url", "https://cloud:8443/dav"}, {"user", nullptr}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, "cancelled");
  EXPECT_EQ(share_uri(mounter->seen.back()), "davs://cloud:8443/dav");

  mounter->next = {MountOutcome::Kind::Failed, {}, 14};
  // The message names the server as parsed, in lower case, and carries the system's error code,
  // 14.
  r = call(app, "net_mount", {{"url", "http://Files.Local"}});
  EXPECT_EQ(r.value,
            "Linux couldn't connect to files.local (error 14). Check the address and that the share is "
            "reachable.");

  // A refused address never reaches the system.
  r = call(app, "net_mount", {{"url", "smb://my_nas/x"}, {"user", nullptr}});
  EXPECT_EQ(r.value, "That doesn't look like a server name.");
  // Three from the calls before; the refused address added none.
  EXPECT_EQ(mounter->seen.size(), 3u);
}

// --- net_check_ports ---------------------------------------------------------------------------------

TEST_F(NetworkCommandsTest, PortsAreCheckedInTheGivenOrder) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0), spare = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in the address is 0, so the kernel picks a free one. getsockname then reads it back
  // in network byte order, which ntohs turns round.
  auto bound_port = [&](int fd) {
    sockaddr_in b = a;
    socklen_t len = sizeof b;
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&b), sizeof b), 0);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&b), &len);
    return ntohs(b.sin_port);
  };
  // Both sockets are bound before either is closed, so the two ports differ. Closing the spare one
  // then leaves a port on which nothing listens.
  auto open_port = bound_port(listener), closed_port = bound_port(spare);
  ::listen(listener, 4);
  ::close(spare);
  // The closed port is asked for twice. A repeated port gets its own answer each time, at its own
  // position, so the result can be matched to the request by index.
  auto r = call(app, "net_check_ports", {{"host", "127.0.0.1"}, {"ports", {closed_port, open_port, closed_port}}});
  ::close(listener);
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(r.value, (Json{{{"port", closed_port}, {"open", false}},
                           {{"port", open_port}, {"open", true}},
                           {{"port", closed_port}, {"open", false}}}));
  EXPECT_EQ(call(app, "net_check_ports", {{"host", "127.0.0.1"}, {"ports", Json::array()}}).value, Json::array());
  // 65536 is one more than a 16-bit port can hold. One bad element refuses the whole call, and the
  // message gives its index counted from 0.
  r = call(app, "net_check_ports", {{"host", "127.0.0.1"}, {"ports", {80, 65536}}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value,
            "invalid args `ports` for command `net_check_ports`: invalid value: integer `65536`, expected an integer "
            "from 0 to 65535 at index 1");
}

// --- library_root_info -------------------------------------------------------------------------------

TEST_F(NetworkCommandsTest, RootInfoAnswersEvenWhenARootHangs) {
  auto dir = fs::temp_directory_path();
  auto r =
      call(app, "library_root_info", {{"roots", {dir.string(), "/hang/share", "/no/such/folder", "/boom", "/net/x"}}});
  ASSERT_TRUE(r.ok) << r.value;
  // The answers keep the order of the roots, but five roots give four answers, so they have to be
  // matched by path and not by index. A probe that runs past its 300 ms is reported as an offline
  // network root, whereas a missing folder is a local one.
  EXPECT_EQ(r.value, (Json{
                         {{"path", dir.string()}, {"network", false}, {"online", true}, {"fs", ""}},
                         {{"path", "/hang/share"}, {"network", true}, {"online", false}, {"fs", ""}},
                         {{"path", "/no/such/folder"}, {"network", false}, {"online", false}, {"fs", ""}},
                         {{"path", "/net/x"}, {"network", true}, {"online", true}, {"fs", "smb"}},
                     }));  // the probe that died gives no element
}

TEST(RootDriveInfo, LocalFoldersFilesAndHostilePaths) {
  // The process id keeps test programs running at the same time out of each other's folders.
  auto dir = fs::temp_directory_path() / ("pln-root-" + std::to_string(::getpid()));
  fs::create_directories(dir / "lib");
  std::ofstream(dir / "file") << "x";
  fs::create_directory_symlink(dir / "lib", dir / "link");
  struct Case {
    // May contain a zero byte: one row is the existing "lib" followed by a zero and "/etc". A
    // system call would stop at the zero and find "lib", so such a path has to be refused as a
    // whole to come out offline.
    std::string path;
    bool online;
  } cases[] = {{(dir / "lib").string(), true},
               {(dir / "link").string(), true},  // links are followed
               {(dir / "file").string(), false},
               {(dir / "gone").string(), false},
               {(dir / "lib").string() + std::string("\0/etc", 5), false},
               {"", false}};
  for (const auto& c : cases) {
    auto info = root_drive_info(c.path);
    // The path comes back exactly as given, also when it is unusable, so the caller can match it
    // to its request.
    EXPECT_EQ(info.path, c.path);
    EXPECT_EQ(info.online, c.online) << c.path;
    EXPECT_FALSE(info.network) << c.path;
    EXPECT_EQ(info.fs, "") << c.path;
  }
  fs::remove_all(dir);
}

// --- the library watcher -----------------------------------------------------------------------------

FsBatch batch(std::vector<FsEvent> events) { return FsBatch(std::move(events)); }

TEST(LibraryBatch, OnlyRealChangesOutsideOptimiserOutputCount) {
  // The first root lies below a folder that itself looks like optimiser output. The names above a
  // root must not count, or no change in this library would be noticed.
  const std::vector<fs::path> roots{"/lib/optimized old/root", "/lib/b"};
  struct Case {
    const char* what;
    // An event has a kind, one or more paths and a flag for dropped changes. With the flag set,
    // even the kind Other counts, since the missing events may have been real changes. A rename
    // carries two paths, and one of them outside the optimiser folder is enough.
    FsEvent event;
    bool changes;
  } cases[] = {
      {"created chapter", {FsChange::Create, {"/lib/b/S/ch1"}}, true},
      {"removed page", {FsChange::Remove, {"/lib/b/S/ch1/1.jpg"}}, true},
      {"written page", {FsChange::ModifyData, {"/lib/b/S/ch1/1.jpg"}}, true},
      {"renamed chapter", {FsChange::ModifyName, {"/lib/b/S/ch1", "/lib/b/S/ch01"}}, true},
      {"times only", {FsChange::ModifyMetadata, {"/lib/b/S/ch1/1.jpg"}}, false},
      {"read", {FsChange::Access, {"/lib/b/S/ch1/1.jpg"}}, false},
      {"unspecified", {FsChange::ModifyAny, {"/lib/b/S"}}, false},
      {"other modification", {FsChange::ModifyOther, {"/lib/b/S"}}, false},
      {"other", {FsChange::Other, {"/lib/b/S"}}, false},
      {"dropped changes", {FsChange::Other, {"/lib/b"}, true}, true},
      {"optimiser output", {FsChange::Create, {"/lib/b/S/optimized webp/1.webp"}}, false},
      {"optimiser output in capitals", {FsChange::ModifyData, {"/lib/b/S/Optimized WEBP/1.webp"}}, false},
      {"optimiser folder itself", {FsChange::Create, {"/lib/b/S/OPTIMIZED JPEG"}}, false},
      {"just optimized", {FsChange::Create, {"/lib/b/S/optimized/1.jpg"}}, true},
      {"optimized without space", {FsChange::Create, {"/lib/b/S/optimizedwebp/1.jpg"}}, true},
      {"root inside an optimiser folder", {FsChange::Create, {"/lib/optimized old/root/S/1.jpg"}}, true},
      {"prefix that is no whole component", {FsChange::Create, {"/lib/bb/optimized x/1.jpg"}}, false},
      {"renamed into the optimiser folder", {FsChange::ModifyName, {"/lib/b/S/optimized a/x", "/lib/b/S/x"}}, true},
      {"not valid UTF-8", {FsChange::Create, {"/lib/b/S/\xff\xfeoptimized x/1.jpg"}}, true},
      {"root removed", {FsChange::Remove, {"/lib/b"}}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(library_batch_changes(roots, batch({c.event})), c.changes) << c.what;
  EXPECT_FALSE(library_batch_changes(roots, batch({})));
  // A batch that holds errors instead of events counts as no change.
  EXPECT_FALSE(library_batch_changes(roots, FsBatch(std::unexpected(std::vector<std::string>{"overflow"}))));
  // One real change is enough, even next to optimiser output in the same batch.
  EXPECT_TRUE(library_batch_changes(
      roots, batch({{FsChange::Create, {"/lib/b/S/optimized a/1.webp"}}, {FsChange::Create, {"/lib/b/S/c/1.jpg"}}})));
}

class WatchLibraryTest : public NetworkCommandsTest {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("pln-library-" + std::to_string(::getpid()));
    // Clears what an earlier run that ended early may have left under the same process id.
    fs::remove_all(root);
    fs::create_directories(root / "Series" / "ch1");
  }
  // An empty list stops the watcher first, so that removing the folder is not taken for a change
  // to the library.
  void TearDown() override {
    (void)call(app, "watch_library", {{"roots", Json::array()}});
    fs::remove_all(root);
  }
  // The app hands out a weak pointer to its state, which is locked for this one look. The running
  // member is null while nothing is watched.
  bool watching() { return (*app.state<LibraryWatcher>().lock())->running != nullptr; }
  std::size_t changed() { return emitter.payloads("library:changed").size(); }
  // Lets the quiet time pass once the watcher has taken in every change made so far (three reads of its
  // clock: one whole turn of its loop began after them). Answers the clock's reads at that moment.
  std::uint64_t quiet_time_passes() {
    const auto since = clock.reads();
    EXPECT_TRUE(clock.wait_reads(since, 3));
    // Advances by exactly the quiet time. Without the wait above, the watcher could take in a
    // change after the jump and start its quiet time from the later moment.
    return clock.advance(kQuiet);
  }
  // Waits until `n` events arrived; the deadline only catches a hang.
  void expect_changed(std::size_t n) {
    quiet_time_passes();
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (changed() < n && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(changed(), n);
  }
  fs::path root;
};

TEST_F(WatchLibraryTest, OnlyLocalRootsThatAreThereAreWatched) {
  // The second list has one root for each reason to leave it out: a share, a missing folder, a
  // probe that throws, one that hangs, and an empty path. The command still succeeds with null, as
  // having nothing to watch is no error.
  for (Json roots : {Json::array(), Json{"/net/share", "/no/such/folder", "/boom", "/hang/x", ""}}) {
    auto r = call(app, "watch_library", {{"roots", roots}});
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.value, nullptr);
    EXPECT_FALSE(watching()) << roots;
  }
  // A root that can't be watched does not spoil the others in the list.
  EXPECT_TRUE(call(app, "watch_library", {{"roots", {"/net/share", root.string()}}}).ok);
  EXPECT_TRUE(watching());
}

TEST_F(WatchLibraryTest, OneEventPerBurstAndNoneForOptimiserOutputOrTimes) {
  ASSERT_TRUE(call(app, "watch_library", {{"roots", {root.string()}}}).ok);
  fs::rename(root / "Series" / "ch1", root / "Series" / "ch01");
  expect_changed(1);
  // The clock stands still while the 50 files are written, so no quiet time can pass between two
  // of them and they give one event.
  for (int i = 0; i < 50; ++i) std::ofstream(root / "Series" / "ch01" / (std::to_string(i) + ".jpg")) << i;
  expect_changed(2);
  fs::create_directories(root / "Series" / "Optimized WEBP");
  std::ofstream(root / "Series" / "Optimized WEBP" / "1.webp") << "x";
  // touch -a, then touch (both times); the kernel reports a change of mtime alone as a write.
  for (timespec access_only : {timespec{0, UTIME_OMIT}, timespec{0, UTIME_NOW}}) {
    // The first element is the access time and the second the modification time. UTIME_OMIT leaves
    // the latter as it is on the first pass; UTIME_NOW sets both on the second.
    timespec times[2] = {{0, UTIME_NOW}, access_only};
    ASSERT_EQ(::utimensat(AT_FDCWD, (root / "Series" / "ch01" / "1.jpg").c_str(), times, 0), 0);
  }
  // The first look at the time after the quiet time hands that batch over on the same turn of the loop;
  // an empty list then stops the watcher, joining its thread, so the batch has been dealt with.
  ASSERT_TRUE(clock.wait_reads(quiet_time_passes(), 1));
  ASSERT_TRUE(call(app, "watch_library", {{"roots", Json::array()}}).ok);
  EXPECT_FALSE(watching());
  // Still the two events from the rename and the 50 files. The count is final because the watcher
  // has stopped.
  EXPECT_EQ(changed(), 2u);
}

TEST_F(WatchLibraryTest, HoldsItsRootsAndWhatLiesInThem) {
  // A sibling whose path begins with the root's full text. Comparing plain strings would take it
  // for a part of the library.
  const fs::path outside = root.string() + "-outside";
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, root / "Series" / "away");
  struct Case {
    const char* what;
    fs::path path;
    bool held;
  };
  // Paths are judged by where they lead. The link lies in the root but points outside, and
  // "Series/../.." climbs to the folder above the root, so neither is held.
  const Case cases[] = {
      {"the root", root, true},
      {"a series in it", root / "Series", true},
      {"a chapter in a series", root / "Series" / "ch1", true},
      {"a name that only starts like the root", outside, false},
      {"a link out of the library", root / "Series" / "away", false},
      {"a way out by ..", root / "Series" / ".." / "..", false},
      {"the folder above", root.parent_path(), false},
  };
  // The unwatched round has to come first, because the watcher started in the second stays on
  // until TearDown. Before that, even the root itself is not held.
  for (bool watched : {false, true}) {
    if (watched) ASSERT_TRUE(call(app, "watch_library", {{"roots", {root.string()}}}).ok);
    for (const auto& c : cases) {
      auto r = call(app, "library_holds", {{"path", c.path.string()}});
      ASSERT_TRUE(r.ok) << c.what;
      EXPECT_EQ(r.value, watched && c.held) << c.what << (watched ? "" : ", before any library");
    }
  }
  // Lies beside the root, so TearDown does not remove it.
  fs::remove_all(outside);
}

// With the program's own settings: a renamed chapter gives exactly one event after the 1.5 s quiet time.
TEST(WatchLibrary, RenamedChapterWithTheRealQuietTime) {
  RecordingEmitter emitter;
  App app(emitter, Folders{});
  app.manage<LibraryWatcher>("LibraryWatcher");
  // These settings bring the system's own clock and probe, so this test has to wait in real time.
  register_network_commands(app.commands(), system_network_deps());
  auto root = fs::temp_directory_path() / ("pln-library-real-" + std::to_string(::getpid()));
  fs::create_directories(root / "Series" / "ch1");
  ASSERT_TRUE(call(app, "watch_library", {{"roots", {root.string()}}}).ok);
  // Taken before the rename. The measured span can then come out longer than the watcher's own
  // wait but not shorter, which keeps the check for 1500 ms below from failing by chance.
  const auto renamed = std::chrono::steady_clock::now();
  fs::rename(root / "Series" / "ch1", root / "Series" / "ch01");
  const auto deadline = renamed + 10s;
  while (emitter.payloads("library:changed").empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  const auto arrived = std::chrono::steady_clock::now();
  // One event with null as its payload; a second event in the list would fail the comparison.
  EXPECT_EQ(emitter.payloads("library:changed"), std::vector<Json>{nullptr});
  EXPECT_GE(arrived - renamed, 1500ms);  // not before the quiet time
  (void)call(app, "watch_library", {{"roots", Json::array()}});
  fs::remove_all(root);
}

}  // namespace
}  // namespace pln
