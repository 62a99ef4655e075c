// Discovery against a real avahi-daemon and python-zeroconf, inside a network namespace with a private
// /run: two devices meet on loopback, what they announce as another implementation reads it, how others'
// announcements become peers, a responder that is missing or goes away, and advertised devices that are not
// what they claim (another certificate, a closed TLS port), which are sent nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/testing/eventually.hpp"
#include "core/testing/log_capture.hpp"
#include "net/testing/loopback_server.hpp"
#include "platform/testing/fake_avahi.hpp"
#include "platform/testing/network_namespace.hpp"
#include "share/discovery.hpp"
#include "share/sender.hpp"
#include "share/server.hpp"

// POSIX leaves the declaration of environ to the program. Child hands it to posix_spawn, so the
// helpers run with this process's environment.
extern char** environ;

namespace pln {
namespace {

using testing::AvahiDaemon;
using testing::eventually;
using testing::namespace_has_private_run;
using testing::NamespaceNetwork;
using testing::rerun_in_network_namespace;

// The helper is run with one of three commands: "resolve" answers with a line of JSON, while
// "register" and "ghosts" print READY, which the tests wait for before they look for peers.
const std::string kPeerScript = PAGELIN_SOURCE_DIR "/app/share/tests/zeroconf_peer.py";

// Made once per process. Nodes that aren't given an identity share this one, so a test can compare
// announced fingerprints with it directly.
const ShareIdentity& identity() {
  static const ShareIdentity id = *make_share_identity();
  return id;
}

// One device of a test: a Share started with the default options, so a second Node alive beside
// the first has to fall back to other ports. The event callback captures this, and the atomic
// member keeps a Node from being moved or copied away from under it. The destructor stops Share
// while the counter still exists.
struct Node {
  std::atomic<int> peer_events{0};
  RunningShare running;

  Node(std::string id, std::string name, const ShareIdentity& own = identity()) {
    auto started = start_running_share(
        [this](std::string_view event, const Json&) {
          if (event == "share:peers") ++peer_events;
        },
        std::move(id), name, {}, own);
    EXPECT_TRUE(started) << started.error();
    running = std::move(*started);
  }
  ~Node() { stop_running_share(running); }

  std::vector<SharePeer> peers() { return list_peers(running.context->peers, unix_seconds(system_clock())); }
  std::optional<SharePeer> peer(const std::string& id) {
    for (auto& p : peers())
      if (p.id == id) return p;
    return std::nullopt;
  }
};

// A child process whose first output line is kept.
struct Child {
  pid_t pid = -1;
  FILE* out = nullptr;
  explicit Child(std::vector<std::string> args) {
    int fds[2];
    // Without a pipe nothing is spawned: pid stays -1, out stays null and line() returns an empty
    // string, which the READY checks report as a failure.
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The write end becomes the child's standard output. The child closes its copy of the read
    // end, which it has no use for.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // posix_spawn doesn't search PATH, so the first argument has to be a full path. The pointers
    // in argv lead into args, which lives until the constructor returns.
    posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The parent's copy of the write end is closed by now. If it were still open, a child that
    // exits without a word would leave line() waiting for good instead of reading end of file.
    out = ::fdopen(fds[0], "r");
  }
  // Blocks until the child has written a line or closed its output. The line break is kept, hence
  // the comparisons with "READY\n"; an empty string means that nothing more came.
  std::string line() {
    char buffer[65536];
    return out && std::fgets(buffer, sizeof buffer, out) ? std::string(buffer) : std::string();
  }
  // Waits for the process after the signal, so it is gone when this returns and leaves no zombie.
  // Setting pid to -1 makes the destructor's call harmless after a test has ended the child
  // itself.
  void end() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
      pid = -1;
    }
  }
  ~Child() {
    end();
    if (out) std::fclose(out);
  }
};

// A script that prints nothing makes the parse throw, which GoogleTest reports as a failure of the
// running test.
Json resolve_with_zeroconf(const std::string& full_name) {
  Child c({"/usr/bin/python3", kPeerScript, "resolve", full_name});
  return Json::parse(c.line());
}

TEST(ShareNetworkNamespace, Discovery) {
  // Runs the InShareDiscovery tests again inside a namespace that has loopback alone, so their
  // announcements can't reach the machine's own network. Their joint result becomes this test's
  // result, with their output shown on failure.
  auto run = rerun_in_network_namespace(NamespaceNetwork::LoopbackOnly, "InShareDiscovery.*", true);
  if (!run.ran) GTEST_SKIP() << run.skip_reason;
  EXPECT_TRUE(run.passed) << run.output;
}

// One daemon on one bus for the whole run: the D-Bus library reads the system bus's address once per process.
class InShareDiscovery : public ::testing::Test {
 protected:
  void SetUp() override {
    // In an ordinary run of the binary the tests below skip themselves here; they do their work in
    // the rerun started by the test above.
    if (!namespace_has_private_run()) GTEST_SKIP() << "runs inside ShareNetworkNamespace.Discovery";
    if (::access("/usr/sbin/avahi-daemon", X_OK) != 0) GTEST_SKIP() << "avahi-daemon is not installed";
    static AvahiDaemon shared;
    daemon = &shared;
  }
  // GoogleTest calls this after a skipped SetUp as well, when daemon is still null. The restart is
  // for the test that stops the shared daemon: the next one needs it running.
  void TearDown() override {
    if (daemon && !daemon->running()) daemon->restart();
  }
  AvahiDaemon* daemon = nullptr;
};

// The announced names are cut from these: an instance name carries the first six characters of the
// id, a host name the first twelve.
const std::string kA = "a1b2c3d4e5f60718", kB = "b1b2c3d4e5f60729";

TEST_F(InShareDiscovery, DevicesFindEachOtherAndAnnounceTheirIdentity) {
  Node a(kA, "My.Desk.PC");
  // Held by pointer so that B can leave and come back in the middle of the test.
  auto b = std::make_unique<Node>(kB, "Lap");
  ASSERT_TRUE(a.running.discovery && b->running.discovery);
  // The certificate's first characters beside the id's: a device cloned from this one announces another name.
  const std::string fp = identity().fingerprint;
  // A dot separates labels in a DNS name, so "My.Desk.PC" loses its dots here. The TXT record and
  // the peer list below still show the name as it was given.
  const std::string instance = "MyDeskPC (a1b2c3-" + fp.substr(0, 6) + ")._pagelin._tcp.local";
  EXPECT_EQ(a.running.discovery->full_name(), instance);
  ASSERT_TRUE(eventually([&] { return a.peer(kB) && b->peer(kA); }));
  auto lap = *a.peer(kB);
  EXPECT_EQ(lap.addr, "127.0.0.1:" + std::to_string(b->running.port));
  EXPECT_NE(b->running.port, a.running.port);  // the second fell back from 4570
  EXPECT_TRUE(lap.secure);
  EXPECT_FALSE(lap.pull);
  EXPECT_EQ(lap.name, "Lap");
  EXPECT_EQ(lap.platform, "linux");
  EXPECT_EQ(lap.version, "0.11.0");
  EXPECT_EQ(a.peers().size(), 1u);  // never itself
  EXPECT_EQ(b->peer(kA)->name, "My.Desk.PC");
  EXPECT_TRUE(share_status_json(build_share_status(&a.running))["discovery"]);

  // What another implementation reads of the announcement.
  auto seen = resolve_with_zeroconf(instance + ".");
  ASSERT_TRUE(seen.is_object()) << seen;
  EXPECT_EQ(seen["server"], "pagelin-a1b2c3d4e5f6-" + fp.substr(0, 8) + ".local.");
  EXPECT_EQ(seen["port"], a.running.port);
  EXPECT_EQ(seen["addresses"], Json::array({"127.0.0.1"}));
  // Compared as arrays of pairs, so the order of the entries counts as well as their values.
  const Json txt = Json::array(
      {Json::array({"id", kA}), Json::array({"name", "My.Desk.PC"}), Json::array({"platform", "linux"}),
       Json::array({"role", "server"}), Json::array({"v", "1"}), Json::array({"app", "0.11.0"}),
       Json::array({"tls", std::to_string(a.running.tls_port)}), Json::array({"fp", identity().fingerprint})});
  EXPECT_EQ(seen["txt"], txt);

  // B leaves: A drops it. B comes back under a long CJK name, which still makes one DNS label.
  b.reset();
  ASSERT_TRUE(eventually([&] { return !a.peer(kB); }));
  std::string cjk;
  // Forty characters of three bytes each make 120 bytes: within the 60 characters a device name
  // may have, but past the 63 bytes a DNS label can hold. The whole name must still reach A.
  for (int i = 0; i < 40; ++i) cjk += "\xe6\xbc\xab";
  b = std::make_unique<Node>(kB, cjk);
  ASSERT_TRUE(eventually([&] { return a.peer(kB) && a.peer(kB)->name == cjk; }));
  b.reset();
  ASSERT_TRUE(eventually([&] { return !a.peer(kB); }));
}

// Cloned images and containers share a machine id, so their device ids are equal: their certificates still
// tell them apart, on the network and in each other's peer list.
TEST_F(InShareDiscovery, DevicesWithOneMachineIdFindEachOther) {
  const ShareIdentity other = *make_share_identity();
  Node a(kA, "vm");
  Node b(kA, "vm", other);
  ASSERT_TRUE(a.running.discovery && b.running.discovery);
  EXPECT_NE(a.running.discovery->full_name(), b.running.discovery->full_name());
  // The peer list is read before the lock is taken, since list_peers works on the same table. The
  // stored entry is then looked up for its fingerprint, the one thing that tells these two devices
  // apart.
  auto sees = [](Node& n, const std::string& fp) {
    auto p = n.peer(kA);
    if (!p) return false;
    std::lock_guard hold(n.running.context->peers.lock);
    auto it = n.running.context->peers.entries.find(kA);
    return it != n.running.context->peers.entries.end() && it->second.tls && it->second.tls->fp == fp;
  };
  ASSERT_TRUE(eventually([&] { return sees(a, other.fingerprint) && sees(b, identity().fingerprint); }));
  // One entry each. With equal ids, a device that judged by id alone would take the other's
  // announcement for its own and list nobody.
  EXPECT_EQ(a.peers().size(), 1u);
  EXPECT_EQ(b.peers().size(), 1u);
}

TEST_F(InShareDiscovery, OtherAnnouncementsBecomePeers) {
  Node a(kA, "Desk");
  const std::string fp(64, 'c');
  // Describes one service for the helper script. An empty id leaves the id entry out of the TXT
  // record altogether. The default address comes from a range reserved for documentation, so no
  // real device answers there.
  auto svc = [](std::string name, std::string id, Json txt, Json addresses = Json::array({"198.51.100.7"})) {
    Json t = Json::array();
    if (!id.empty()) t.push_back(Json::array({"id", id}));
    for (auto& kv : txt) t.push_back(kv);
    return Json{{"name", name}, {"port", 5000}, {"addresses", addresses}, {"txt", t}};
  };
  // A valid fingerprint in capitals with a space on either side, which must still count as usable.
  const std::string upper = " " + std::string(64, 'C') + " ";
  // Most entries bend one thing: a TLS port of 0, one past 65535, one that is no number, a
  // fingerprint of 63 characters, link-local addresses with and without a better one beside them,
  // no name, no id, and finally A's own id under another name.
  const Json services = Json::array({
      svc("Phone", "1000000000000001", Json::array({{"name", "Phone"}, {"role", "pull"}, {"tls", "4571"}, {"fp", fp}})),
      svc("Upper", "1000000000000002", Json::array({{"name", "Upper"}, {"tls", "4571"}, {"fp", upper}})),
      svc("Zero", "1000000000000003", Json::array({{"name", "Zero"}, {"tls", "0"}, {"fp", fp}})),
      svc("Big", "1000000000000004", Json::array({{"name", "Big"}, {"tls", "70000"}, {"fp", fp}})),
      svc("Word", "1000000000000005", Json::array({{"name", "Word"}, {"tls", "x"}, {"fp", fp}})),
      svc("Short", "1000000000000006", Json::array({{"name", "Short"}, {"tls", "4571"}, {"fp", fp.substr(1)}})),
      svc("Mixed", "1000000000000007", Json::array({{"name", "Mixed"}}), Json::array({"169.254.10.5", "198.51.100.8"})),
      svc("Local", "1000000000000008", Json::array({{"name", "Local"}}), Json::array({"169.254.10.5"})),
      svc("Nameless", "1000000000000009", Json::array()),
      svc("Anonymous", "", Json::array({{"name", "Anonymous"}})),
      svc("Impostor", kA, Json::array({{"name", "Impostor"}})),
  });
  Child fakes({"/usr/bin/python3", kPeerScript, "register", services.dump()});
  ASSERT_EQ(fakes.line(), "READY\n");
  // In a process of its own, so that this one device can be taken off the network later while the
  // others stay.
  Child leaving({"/usr/bin/python3", kPeerScript, "register",
                 Json::array({svc("Leaving", "100000000000000a", Json::array({{"name", "Leaving"}}))}).dump()});
  ASSERT_EQ(leaving.line(), "READY\n");
  auto listed = [&] {
    std::string out;
    for (const auto& p : a.peers()) out += peer_json(p).dump() + "\n";
    return out;
  };
  auto all_listed = [&] {
    // The ids expected in the list differ in their last character alone, 1 to 9 and then a.
    for (char last : std::string("123456789a"))
      if (!a.peer(std::string("100000000000000") + last)) return false;
    return true;
  };
  ASSERT_TRUE(eventually(all_listed)) << listed();
  // A device of an earlier test may still be leaving.
  ASSERT_TRUE(eventually([&] { return !a.peer(kB); })) << listed();
  // Twelve services are announced and ten listed: the one without an id can't be told apart from
  // others, and the one with A's own id counts as A itself.
  EXPECT_EQ(a.peers().size(), 10u) << listed();

  // The pull device shows neither an address nor security although its TLS entries are valid. A
  // bad TLS port or fingerprint costs a device its secure mark but not its place in the list. A
  // link-local address is used when there is no other, and a missing name becomes "Pagelin".
  const struct {
    std::string id;
    std::optional<std::string> addr;
    bool secure, pull;
    std::string name;
  } expected[] = {
      {"1000000000000001", std::nullopt, false, true, "Phone"},
      {"1000000000000002", "198.51.100.7:5000", true, false, "Upper"},
      {"1000000000000003", "198.51.100.7:5000", false, false, "Zero"},
      {"1000000000000004", "198.51.100.7:5000", false, false, "Big"},
      {"1000000000000005", "198.51.100.7:5000", false, false, "Word"},
      {"1000000000000006", "198.51.100.7:5000", false, false, "Short"},
      {"1000000000000007", "198.51.100.8:5000", false, false, "Mixed"},
      {"1000000000000008", "169.254.10.5:5000", false, false, "Local"},
      {"1000000000000009", "198.51.100.7:5000", false, false, "Pagelin"},
      {"100000000000000a", "198.51.100.7:5000", false, false, "Leaving"},
  };
  for (const auto& e : expected) {
    auto p = a.peer(e.id);
    ASSERT_TRUE(p) << e.name << "\n" << listed();
    EXPECT_EQ(p->addr, e.addr) << e.name;
    EXPECT_EQ(p->secure, e.secure) << e.name;
    EXPECT_EQ(p->pull, e.pull) << e.name;
    EXPECT_EQ(p->name, e.name);
  }
  {
    std::lock_guard hold(a.running.context->peers.lock);
    EXPECT_EQ(a.running.context->peers.entries.at("1000000000000002").tls->fp, fp);  // stored lower case
  }

  // Read while the device is still there, so the count can be seen to rise when it leaves.
  const int before = a.peer_events;
  leaving.end();
  ASSERT_TRUE(eventually([&] { return !a.peer("100000000000000a"); }));
  EXPECT_GT(a.peer_events, before);
  EXPECT_EQ(a.peers().size(), 9u);
}

TEST_F(InShareDiscovery, MissingOrLostResponder) {
  // Set up before the Node, so that what Share logs from its start on is captured.
  LogCapture log("app_lib::share");
  Node a(kA, "Desk");
  Child other({"/usr/bin/python3", kPeerScript, "register",
               Json::array({Json{{"name", "Other"},
                                 {"port", 5000},
                                 {"addresses", Json::array({"198.51.100.7"})},
                                 {"txt", Json::array({Json::array({"id", "2000000000000001"})})}}})
                   .dump()});
  ASSERT_EQ(other.line(), "READY\n");
  ASSERT_TRUE(eventually([&] { return a.peer("2000000000000001").has_value(); }));
  // Entered into the table directly instead of being found by discovery. This is the peer that
  // must outlast the daemon.
  upsert_peer(a.running.context->peers, kA,
              ShareDevice{"2000000000000002", "Phone", "", "", std::nullopt, std::nullopt}, "127.0.0.5",
              unix_seconds(system_clock()));

  // The daemon goes away: what discovery found goes with it, peers known from requests stay.
  const int before = a.peer_events;
  daemon->stop();
  ASSERT_TRUE(eventually([&] { return !a.peer("2000000000000001"); }));
  // Checked after the discovered peer has gone, so it can't pass merely because nothing has been
  // cleared yet.
  EXPECT_TRUE(a.peer("2000000000000002"));
  EXPECT_GT(a.peer_events, before);
  EXPECT_FALSE(share_status_json(build_share_status(&a.running))["discovery"]);
  EXPECT_TRUE(log.wait_for("Pagelin Share: mDNS unavailable: "));

  // Without a daemon Share starts all the same, without discovery.
  Node b(kB, "Lap");
  EXPECT_FALSE(b.running.discovery);
  EXPECT_FALSE(share_status_json(build_share_status(&b.running))["discovery"]);
  EXPECT_TRUE(log.wait_for("Pagelin Share: mDNS unavailable: Daemon not running"));
}

// Two devices announce a fingerprint: one's TLS port is openssl s_server with a certificate of its own,
// the other's TLS port is closed. Both have a plain port that logs what reaches it; nothing does.
TEST_F(InShareDiscovery, AdvertisedImpostorsAreSentNothing) {
  Node a(kA, "Desk");
  testing::TempDir dir;
  const std::string cert = (dir.path() / "c.pem").string(), key = (dir.path() / "k.pem").string();
  // A new self-signed certificate for the first impostor. Its fingerprint differs from the
  // announced one, so the TLS connection works but the identity doesn't match.
  ASSERT_EQ(std::system(("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=x -days 2 "
                         "-keyout " +
                         key + " -out " + cert + " 2>/dev/null")
                            .c_str()),
            0);
  // Port 0 lets the system choose a free port, which s_server then prints in its ACCEPT line.
  Child other_cert({"/usr/bin/openssl", "s_server", "-www", "-accept", "127.0.0.1:0", "-cert", cert, "-key", key});
  std::string accept;
  // Passes over whatever is printed before the ACCEPT line. An empty line means the output has
  // ended, and without the assertion the loop would then spin forever.
  while (!accept.starts_with("ACCEPT ")) {
    accept = other_cert.line();
    ASSERT_FALSE(accept.empty()) << "openssl s_server did not start";
  }
  const std::string tls_port =
      accept.substr(accept.rfind(':') + 1, accept.find_last_not_of("\r\n") - accept.rfind(':'));
  // Answers as a peer that takes the offer, so a sender that fell back to plain HTTP would get on
  // with it and show up in asked().
  testing::LoopbackServer plain([](const testing::LoopbackRequest&, testing::LoopbackReply& reply) {
    reply.answer("200 OK", "", R"({"id":"o1"})");
  });
  const std::string fp = identity().fingerprint;  // both claim to be a device A knows
  auto svc = [&](std::string name, std::string id, std::string tls) {
    return Json{{"name", name},
                {"port", plain.port()},
                {"addresses", Json::array({"127.0.0.1"})},
                {"txt", Json::array({Json::array({"id", id}), Json::array({"name", name}), Json::array({"tls", tls}),
                                     Json::array({"fp", fp})})}};
  };
  // The second device announces TLS port 1, a valid number with nothing listening behind it in
  // this namespace.
  Child fakes(
      {"/usr/bin/python3", kPeerScript, "register",
       Json::array({svc("Other", "3000000000000001", tls_port), svc("Closed", "3000000000000002", "1")}).dump()});
  ASSERT_EQ(fakes.line(), "READY\n");
  // At this point secure says that a usable port and fingerprint were announced. Nobody has
  // connected yet, so both impostors pass; the sends below find them out.
  ASSERT_TRUE(eventually([&] {
    auto o = a.peer("3000000000000001"), c = a.peer("3000000000000002");
    return o && o->secure && c && c->secure;
  }));
  std::ofstream(dir.path() / "v1.cbz") << "volume";
  const std::vector<SendItem> items{{(dir.path() / "v1.cbz").string(), "S", "volume", "v1.cbz", "v1", 6}};
  SendDeps deps;
  // Runs the work inside share_send itself, so the transfer has reached its end when the call
  // returns and its record can be read without waiting.
  deps.spawn = [](std::function<void()> job) { job(); };
  const struct {
    std::string id, error;
  } cases[] = {
      {"3000000000000001",
       "Other isn't the device it says it is (its security certificate changed). Turn Share off and on there, then "
       "try again."},
      {"3000000000000002", "Closed can't be reached securely. Turn Share off and on there, then try again."},
  };
  for (const auto& c : cases) {
    // The send is accepted and gets an id, because the trouble shows up only on connecting. The
    // error therefore has to be looked for in the transfer's record, not in this result.
    auto id = share_send(a.running.context, c.id, items, deps);
    ASSERT_TRUE(id) << id.error();
    const Transfer t = *a.running.context->ledger.transfer(*id);
    EXPECT_EQ(t.status, TransferState::Failed);
    EXPECT_EQ(t.error, c.error);
  }
  EXPECT_TRUE(plain.asked().empty());
}

// A device seen with TLS leaves, and announcements under its id come back without TLS, or with another
// certificate: shown as changed, and nothing is sent to their plain port.
TEST_F(InShareDiscovery, AKnownDeviceIsNeverDowngraded) {
  Node a(kA, "Desk");
  auto b = std::make_unique<Node>(kB, "Lap");
  // A must have seen B's certificate once; without that there would be nothing to compare the
  // later announcements with.
  ASSERT_TRUE(eventually([&] { return a.peer(kB) && a.peer(kB)->secure; }));
  b.reset();
  ASSERT_TRUE(eventually([&] { return !a.peer(kB); }));

  testing::LoopbackServer plain([](const testing::LoopbackRequest&, testing::LoopbackReply& reply) {
    reply.answer("200 OK", "", R"({"id":"o1"})");
  });
  testing::TempDir dir;
  std::ofstream(dir.path() / "v1.cbz") << "volume";
  const std::vector<SendItem> items{{(dir.path() / "v1.cbz").string(), "S", "volume", "v1.cbz", "v1", 6}};
  SendDeps deps;
  deps.spawn = [](std::function<void()> job) { job(); };
  // The second fingerprint is well formed, so it is refused for differing from the known one and
  // not for being unusable.
  const struct {
    const char* what;
    Json tls;  // the TXT entries past id and name
  } cases[] = {
      {"without TLS", Json::array()},
      {"with another certificate",
       Json::array({Json::array({"tls", "4571"}), Json::array({"fp", std::string(64, 'd')})})},
  };
  for (const auto& c : cases) {
    Json txt = Json::array({Json::array({"id", kB}), Json::array({"name", "Lap"})});
    for (const auto& kv : c.tls) txt.push_back(kv);
    Child fake({"/usr/bin/python3", kPeerScript, "register",
                Json::array({Json{{"name", "Lap again"},
                                  {"port", plain.port()},
                                  {"addresses", Json::array({"127.0.0.1"})},
                                  {"txt", txt}}})
                    .dump()});
    ASSERT_EQ(fake.line(), "READY\n") << c.what;
    ASSERT_TRUE(eventually([&] { return a.peer(kB) && a.peer(kB)->changed; })) << c.what;
    EXPECT_FALSE(a.peer(kB)->secure) << c.what;
    auto sent = share_send(a.running.context, kB, items, deps);
    // Unlike the impostors above, a changed device is refused before a transfer exists, so the
    // error comes straight from share_send.
    ASSERT_FALSE(sent) << c.what;
    EXPECT_EQ(sent.error(),
              "Lap's security certificate changed, so Pagelin won't send to it. If that device was set up again, turn "
              "Share off and on here, then try again.");
    fake.end();
    // Waits until the peer is gone, so that the next case can't pass on the changed mark left by
    // this one.
    ASSERT_TRUE(eventually([&] { return !a.peer(kB); })) << c.what;
  }
  EXPECT_TRUE(plain.asked().empty());
}

// Names announced with nothing behind them, seventy a second, hold no resolver for long: a trusted device that
// comes up during the flood is resolved ahead of them and listed.
TEST_F(InShareDiscovery, ATrustedDeviceIsFoundThroughAFloodOfNamesThatNeverResolve) {
  Node a(kA, "Desk");
  {
    std::lock_guard hold(a.running.context->trusted_lock);
    // Trust is entered by hand, before the flood begins. The fingerprint is the one B will
    // announce, since both Nodes use the shared identity.
    a.running.context->trusted[kB] = identity().fingerprint;
  }
  Child ghosts({"/usr/bin/python3", kPeerScript, "ghosts", "70"});
  ASSERT_EQ(ghosts.line(), "READY\n");
  // Started after READY, so B's announcement arrives when the ghosts are already being looked up.
  Node b(kB, "Lap");
  ASSERT_TRUE(eventually([&] { return a.peer(kB).has_value(); }));
  EXPECT_TRUE(a.peer(kB)->secure);
}

}  // namespace
}  // namespace pln
