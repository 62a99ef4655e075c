// The sender against a real receiving Share (pinned TLS, the client certificate it proves) and against a
// scripted peer for every answer it must handle, on a clock the tests move.
#include "share/sender.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>

#include "core/events.hpp"
#include "core/sha256.hpp"
#include "net/testing/loopback_server.hpp"
#include "net/tls_relay.hpp"
#include "platform/testing/scoped_env.hpp"
#include "share/offers.hpp"
#include "share/pairing.hpp"
#include "share/server.hpp"

namespace pln {
namespace {

namespace fs = std::filesystem;
using testing::LoopbackReply;
using testing::LoopbackRequest;
using testing::LoopbackServer;
using testing::ScopedEnv;
using testing::TempDir;

using testing::read_file;
using testing::write_file;

// A running Share that records its events and may answer offers as they come.
struct Node {
  TempDir library;
  RunningShare running;
  RecordingEmitter recorded;
  std::optional<bool> answer;  // set: offers are answered so at once

  // The event handler keeps a pointer to this object, so a Node has to stay where it was built.
  // Port 0 lets the system choose free ports, which is why tests read the ports from running and
  // the device. Discovery is off, so peers enter the table only as a test puts them there.
  explicit Node(std::string id) {
    auto started = start_running_share(
        [this](std::string_view name, const Json& payload) {
          // Recorded before it is answered, so a test finds the offer event even when the answer
          // brings further events.
          recorded.emit(name, payload);
          // The handler needs running.context, which is assigned only after the start returns.
          // That holds because answer is unset during construction and a test sets it afterwards.
          if (name == "share:offer" && answer) (void)respond_to_offer(*running.context, payload["id"], *answer);
        },
        std::move(id), "Node", {library.path().string()}, *make_share_identity(),
        ShareStartOptions{.port = 0, .tls_port = 0, .address = "127.0.0.1", .discovery = false});
    EXPECT_TRUE(started) << started.error();
    running = std::move(*started);
  }
  // The destructor's body runs before the members are destroyed, so the Share stops while the
  // recorder and the library folder its handler and uploads use still exist.
  ~Node() { stop_running_share(running); }
  ShareContext& ctx() { return *running.context; }
  std::vector<Json> named(std::string_view name) { return recorded.payloads(name); }
  std::optional<std::string> incoming_code(const std::string& id) { return ctx().ledger.offer(id).value().code; }
};

// Builds a table entry for the peer id that the second Node of these tests also uses. With a
// TlsAdvert the peer is one to be pinned, without one it is a plain HTTP peer, and with pull it is
// a device that fetches what it is sent.
PeerEntry peer_at(std::string addr, std::optional<TlsAdvert> tls = std::nullopt, bool pull = false) {
  PeerEntry e;
  // tls.has_value() has to be read here, before the advert is moved into the entry below.
  e.peer = SharePeer{"b1b2c3d4e5f60729", "Lap", "linux", "0.11.0", std::move(addr), tls.has_value(), pull, 1};
  e.service_name = "Lap._pagelin._tcp.local";
  e.tls = std::move(tls);
  if (pull) {
    e.peer.addr.reset();
    e.client_ip = "127.0.0.2";
  }
  return e;
}

// Dependencies that run the send job on the calling thread. When share_send returns, the job has
// run to its end, so tests read the final state at once without waiting or polling.
SendDeps inline_deps(const Clock* clock = &system_clock()) {
  SendDeps deps;
  deps.clock = clock;
  deps.spawn = [](std::function<void()> job) { job(); };
  return deps;
}

// Puts the peer in the table and sends to it. Writing the entry directly passes by
// put_discovered_peer, so no pin is made or compared; tests about pins call that function
// themselves.
std::string send(Node& a, const PeerEntry& peer, std::vector<SendItem> items, SendDeps deps) {
  {
    // Held only for this block, so the lock is free again when share_send looks the peer up by its
    // id.
    std::lock_guard hold(a.ctx().peers.lock);
    a.ctx().peers.entries[peer.peer.id] = peer;
  }
  auto id = share_send(a.running.context, peer.peer.id, std::move(items), std::move(deps));
  EXPECT_TRUE(id) << id.error();
  return id.value_or("");
}

// Returns a copy of the ledger's record as it is at this moment; call it again to see later
// changes. An unknown id makes value() throw, which fails the test.
Transfer transfer(Node& a, const std::string& id) { return a.ctx().ledger.transfer(id).value(); }

// Gives every test a runtime folder of its own and two things to send: a volume that is one file,
// and a chapter that is a folder and has to be packed.
struct Fixture : ::testing::Test {
  TempDir runtime, files;
  std::unique_ptr<ScopedEnv> env;
  void SetUp() override {
    ::chmod(runtime.path().c_str(), 0700);
    // The sender's staging goes below this folder, which is how tests can tell from
    // runtime/pagelin-share whether any was left or made.
    env = std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", runtime.path().string());
    write_file(files.path() / "v1.cbz", std::string(300'000, 'v'));
    // Each page holds "p" and its own name, so 2.jpg is the six bytes "p2.jpg". The test that
    // changes a page relies on this to write other bytes of the same length.
    for (auto page : {"1.JPG", "10.jpg", "2.jpg"}) write_file(files.path() / "Ch 5" / page, std::string("p") + page);
    write_file(files.path() / "Ch 5" / "Thumbs.db", "t");
    write_file(files.path() / "Ch 5" / ".hidden", "h");
    write_file(files.path() / "Ch 5" / "ComicInfo.xml", "<ComicInfo/>");
  }
  // The size of 50 given for the chapter isn't what its folder holds: the pages are 19 bytes and
  // ComicInfo.xml 12. Tests therefore compare a transfer's bytes with its total, not with a fixed
  // number.
  std::vector<SendItem> picks() {
    return {{(files.path() / "v1.cbz").string(), "S", "volume", "v1.cbz", "v1", 300'000},
            {(files.path() / "Ch 5").string(), "S", "chapter", "Ch 5.cbz", "Ch 5", 50}};
  }
};

using ShareSender = Fixture;

TEST_F(ShareSender, PushesOverPinnedTlsAndProvesItsKey) {
  Node a("a1b2c3d4e5f60718"), b("b1b2c3d4e5f60729");
  b.answer = true;
  const auto& bd = b.ctx().device;
  // The entry names both ports of B, the plain one and the TLS one with B's real fingerprint, so
  // the sender has a choice and must take TLS.
  auto id = send(
      a,
      peer_at("127.0.0.1:" + std::to_string(b.running.port), TlsAdvert{"127.0.0.1:" + std::to_string(*bd.tls), *bd.fp}),
      picks(), inline_deps());
  auto t = transfer(a, id);
  EXPECT_EQ(t.status, TransferState::Done) << t.error;
  EXPECT_EQ(t.done, 2u);
  EXPECT_EQ(t.count, 2u);
  EXPECT_EQ(t.bytes, t.total);
  EXPECT_EQ(t.current, "");
  EXPECT_FALSE(t.plain);
  // A transfer announces itself repeatedly while it sends, so repeated statuses are folded into
  // one. What remains is the order of the stages, whatever the number of progress events.
  std::vector<std::string> statuses;
  for (const auto& e : a.named("share:transfer"))
    if (statuses.empty() || statuses.back() != e["status"]) statuses.push_back(e["status"]);
  EXPECT_EQ(statuses, (std::vector<std::string>{"preparing", "waiting", "sending", "done"}));
  // The first event already carries the items, and the chapter folder appears under the name of
  // the archive it will become.
  EXPECT_EQ(a.named("share:transfer")[0]["items"][1]["name"], "Ch 5.cbz");

  const fs::path series = b.library.path() / "S";
  // A keeps the volume beside its chapters, in the series folder itself: so does B.
  EXPECT_TRUE(read_file(series / "v1.cbz") == read_file(files.path() / "v1.cbz"));
  // The series is new to B, so the chapter stays an archive there and isn't unpacked into a
  // folder.
  EXPECT_TRUE(fs::is_regular_file(series / "Ch 5.cbz"));
  auto offers = b.named("share:offer");
  ASSERT_EQ(offers.size(), 1u);
  EXPECT_EQ(offers[0]["from"]["fp"], *a.ctx().device.fp);      // the certificate A proved
  EXPECT_FALSE(fs::exists(runtime.path() / "pagelin-share"));  // the chapter's archive was made as it went
  // Both ends show one pair code, made while the offer waited.
  ASSERT_TRUE(t.code);
  // The code comes from each side's own ledger, so equality shows that both ends worked out the
  // same one.
  EXPECT_EQ(b.incoming_code(offers[0]["id"]), t.code);
}

TEST_F(ShareSender, PinnedPeersAreNeverSentToInTheClear) {
  Node a("a1b2c3d4e5f60718"), b("b1b2c3d4e5f60729");
  b.answer = true;
  const std::string plain = "127.0.0.1:" + std::to_string(b.running.port);
  // Two ways for the secure path to fail: a live TLS port that presents another certificate than
  // the one advertised, and the right fingerprint at a port that refuses connections. Each has its
  // own sentence, because the first may be an impostor and the second is only out of reach.
  const struct {
    TlsAdvert advert;
    std::string error;
  } cases[] = {
      {{"127.0.0.1:" + std::to_string(b.running.tls_port), std::string(64, 'a')},
       "Lap isn't the device it says it is (its security certificate changed). Turn Share off and on there, then try "
       "again."},
      // Nothing listens on port 1.
      {{"127.0.0.1:1", *b.ctx().device.fp},
       "Lap can't be reached securely. Turn Share off and on there, then try again."},
  };
  for (const auto& c : cases) {
    // The plain address stays valid and B would accept at once, so a fallback to plain HTTP would
    // succeed and show up below as an offer.
    auto id = send(a, peer_at(plain, c.advert), picks(), inline_deps());
    auto t = transfer(a, id);
    EXPECT_EQ(t.status, TransferState::Failed);
    EXPECT_EQ(t.error, c.error);
  }
  EXPECT_TRUE(b.named("share:offer").empty());  // nothing reached the plain port
  EXPECT_FALSE(fs::exists(runtime.path() / "pagelin-share"));

  // A peer without TLS is sent to over plain HTTP; its user declines.
  b.answer = false;
  // The same plain port as before now takes the offer, which shows that the silence above came
  // from the sender and not from a dead port.
  auto id = send(a, peer_at(plain), picks(), inline_deps());
  EXPECT_EQ(transfer(a, id).status, TransferState::Declined);
  EXPECT_TRUE(transfer(a, id).plain);  // and the transfer says so
  // A plain connection carries no client certificate, so the offer can't name a proven
  // fingerprint. Index 0 is this offer, as none came before it.
  EXPECT_FALSE(b.named("share:offer")[0]["from"].contains("fp"));
}

// Announcements come through the peer table: one that drops TLS or names another certificate for an id
// first seen with TLS leaves nothing to send to, whatever address it names.
TEST_F(ShareSender, AnnouncementsThatBreakThePinAreNotSentTo) {
  Node a("a1b2c3d4e5f60718"), b("b1b2c3d4e5f60729");
  b.answer = true;
  const std::string plain = "127.0.0.1:" + std::to_string(b.running.port);
  // B's true address and fingerprint. The first announcement of each case pins this, and the later
  // one is measured against it.
  const TlsAdvert real{"127.0.0.1:" + std::to_string(b.running.tls_port), *b.ctx().device.fp};
  const std::string changed =
      "Lap's security certificate changed, so Pagelin won't send to it. If that device was set up again, turn Share "
      "off and on here, then try again.";
  const struct {
    const char* what;
    std::optional<TlsAdvert> later;
  } cases[] = {
      {"without TLS", std::nullopt},
      {"with another certificate", TlsAdvert{real.addr, std::string(64, 'c')}},
  };
  for (const auto& c : cases) {
    // Both tables are emptied so that each case starts with a device never seen before. With the
    // old pin left in, the first announcement would no longer be the one that sets it.
    a.ctx().peers.entries.clear();
    a.ctx().peers.pins.clear();
    ASSERT_TRUE(put_discovered_peer(a.ctx().peers, peer_at(plain, real)));
    // The breaking announcement is still taken into the table, so the device stays listed. It is
    // marked as changed there, and share_send refuses it.
    ASSERT_TRUE(put_discovered_peer(a.ctx().peers, peer_at(plain, c.later)));
    // Called directly because send() would overwrite the entry and expects success. The refusal
    // comes as an error from the call itself, not as a failed transfer.
    auto sent = share_send(a.running.context, "b1b2c3d4e5f60729", picks(), inline_deps());
    ASSERT_FALSE(sent) << c.what;
    EXPECT_EQ(sent.error(), changed) << c.what;
    const auto listed = list_peers(a.ctx().peers, std::nullopt);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_TRUE(listed[0].changed) << c.what;
  }
  EXPECT_TRUE(b.named("share:offer").empty());

  // The real announcement again: sent over TLS as before.
  ASSERT_TRUE(put_discovered_peer(a.ctx().peers, peer_at(plain, real)));
  // The pin from the last case is still in place, and the real announcement matches it again, so
  // sending resumes without clearing anything.
  auto id = share_send(a.running.context, "b1b2c3d4e5f60729", picks(), inline_deps());
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(transfer(a, *id).status, TransferState::Done) << transfer(a, *id).error;
  EXPECT_EQ(b.named("share:offer").at(0)["from"]["fp"], *a.ctx().device.fp);
}

// A peer whose every answer the test writes.
struct Scripted {
  // Has to be set before the first request arrives. It is declared before the server so that it is
  // built earlier and destroyed later than the server that calls it.
  std::function<std::pair<std::string, std::string>(const LoopbackRequest&)> answer;
  // Captures this, so a Scripted must not be moved or copied once it exists.
  LoopbackServer server{[this](const LoopbackRequest& r, LoopbackReply& reply) {
    auto [status, body] = answer(r);
    reply.answer(status, "Content-Type: application/json\r\n", body);
  }};
  std::string addr() const { return "127.0.0.1:" + std::to_string(server.port()); }
  // Takes the method and target joined by a space, such as "PUT /share/upload/o1/0", and tells
  // whether the peer was asked exactly that at any time.
  bool asked(const std::string& what) const {
    auto all = server.asked();
    return std::find(all.begin(), all.end(), what) != all.end();
  }
};

// Each row gives the peer's answer to the three steps of a send: the offer, the question about its
// state, and an upload. An empty pair marks a step the send shouldn't reach, or one whose answer
// has no bearing on the row.
TEST_F(ShareSender, ScriptedAnswers) {
  Node a("a1b2c3d4e5f60718");
  const std::string ok_offer = R"({"id":"o1"})";
  const std::string accepted = R"({"status":"accepted","skipped":[]})";
  auto sent_item_stopped =
      "Sending \u201cv1.cbz\u201d stopped. Check that both devices are still on the same Wi\u2011Fi, "
      "then send again.";
  const struct {
    const char* what;
    // Each pair is an HTTP status line's code and text, then the JSON body.
    std::pair<std::string, std::string> offer, state, upload;
    std::string status, error;
  } cases[] = {
      {"offer refused",
       {"400 Bad Request", R"({"error":"bad offer"})"},
       {},
       {},
       "failed",
       "Couldn't reach Lap. Check that both devices are on the same Wi\u2011Fi, then try again."},
      {"offer without id",
       {"200 OK", R"({"x":1})"},
       {},
       {},
       "failed",
       "The other device couldn't take the offer. Update Pagelin on both devices, then try again."},
      {"offer not JSON", {"200 OK", "<html>"}, {}, {}, "failed", "error decoding response body: not JSON"},
      {"declined", {"200 OK", ok_offer}, {"200 OK", R"({"status":"declined"})"}, {}, "declined", ""},
      {"cancelled there", {"200 OK", ok_offer}, {"200 OK", R"({"status":"cancelled"})"}, {}, "cancelled", ""},
      {"unknown state",
       {"200 OK", ok_offer},
       {"200 OK", R"({"status":"maybe"})"},
       {},
       "failed",
       "Lap sent an answer this version doesn't understand. Update Pagelin on both devices, then try again."},
      {"state not readable",
       {"200 OK", ok_offer},
       {"404 Not Found", R"({"error":"no such offer"})"},
       {},
       "failed",
       "error decoding response body: missing field `status`"},
      {"state not JSON",
       {"200 OK", ok_offer},
       {"200 OK", "ok"},
       {},
       "failed",
       "error decoding response body: not JSON"},
      {"upload refused",
       {"200 OK", ok_offer},
       {"200 OK", accepted},
       {"409 Conflict", R"({"error":"offer not accepted"})"},
       "failed",
       sent_item_stopped},
      {"all skipped", {"200 OK", ok_offer}, {"200 OK", R"({"status":"done","skipped":[0,1]})"}, {}, "done", ""},
  };
  for (const auto& c : cases) {
    ManualClock clock;
    Scripted peer;
    // The offer is matched by its exact target, and the other steps by method alone. What is left,
    // such as a cancel, gets a plain ok, so telling the peer about a failure never fails in its
    // turn.
    peer.answer = [&](const LoopbackRequest& r) -> std::pair<std::string, std::string> {
      if (r.target == "/share/offer") return c.offer;
      if (r.method == "GET") return c.state;
      if (r.method == "PUT") return c.upload;
      return {"200 OK", R"({"ok":true})"};
    };
    auto id = send(a, peer_at(peer.addr()), picks(), inline_deps(&clock));
    auto t = transfer(a, id);
    EXPECT_EQ(state_text(t.status), c.status) << c.what;
    // Compared as a prefix, since a decoding error may go on with details after "not JSON".
    EXPECT_TRUE(t.error.starts_with(c.error)) << c.what << ": " << t.error;
    // Items the receiver already has count as done with all their bytes, so the transfer ends
    // complete although not one upload was made.
    if (std::string(c.what) == "all skipped") {
      EXPECT_EQ(t.done, 2u);
      EXPECT_EQ(t.bytes, t.total);
      EXPECT_FALSE(peer.asked("PUT /share/upload/o1/0"));
    }
  }
}

// A receiver in between, behind a TLS front of its own, answering the pair code's exchange as the test says:
// our nonce goes only to a peer that committed first, and a code is shown only when its nonce opens that
// commitment for the certificate it presented.
// A chapter folder's archive is made as it uploads: a page changed after the offer stops the send, and the
// peer is told, rather than a damaged chapter arriving.
TEST_F(ShareSender, AChapterChangedWhileItIsSentStopsTheSend) {
  Node a("a1b2c3d4e5f60718");
  ManualClock clock;
  Scripted peer;
  peer.answer = [&](const LoopbackRequest& r) -> std::pair<std::string, std::string> {
    if (r.target == "/share/offer") return {"200 OK", R"({"id":"o1"})"};
    if (r.method == "GET") {
      // Written when the state is asked for, which is after the offer went out and before the
      // chapter is uploaded. As the length stays at six bytes, a check of sizes alone would miss
      // the change.
      write_file(files.path() / "Ch 5" / "2.jpg", "q2.jpg");  // the same size, other bytes
      return {"200 OK", R"({"status":"accepted","skipped":[]})"};
    }
    return {"200 OK", R"({"ok":true})"};
  };
  auto id = send(a, peer_at(peer.addr()), picks(), inline_deps(&clock));
  auto t = transfer(a, id);
  EXPECT_EQ(t.status, TransferState::Failed);
  EXPECT_EQ(t.error, "The pages of \u201cCh 5.cbz\u201d changed while it was being sent. Send it again.");
  // The cancel lets the receiver drop the offer and not wait for a chapter that won't come.
  EXPECT_TRUE(peer.asked("POST /share/offer/o1/cancel"));
}

// Plays a receiver that may cheat in the exchange behind the pair code. Each side's nonce goes
// into the code, so a receiver able to pick its nonce after seeing ours could search for one that
// gives a code it wants. The commitment, sent with the answer to the offer, rules that out.
TEST_F(ShareSender, ThePairCodeCantBeSteeredByTheReceiver) {
  Node a("a1b2c3d4e5f60718");
  const auto identity = *make_share_identity();
  // A nonce and the commitment to it, made for the certificate the relay below presents. This is
  // what an honest receiver would hold.
  const PairSecret bound = new_pair_secret(identity.fingerprint);
  const std::string stopped =
      "The pair code with Lap didn't check out, so nothing was sent: another device may be in between. Try again.";
  using Answer = std::function<std::pair<std::string, std::string>(const std::string& our_nonce)>;
  // Makes a reveal answer that gives the same nonce whatever ours is, as a peer that had settled
  // on it beforehand would.
  auto nonce = [](std::string n) -> Answer {
    return [n](const std::string&) { return std::pair{std::string("200 OK"), Json{{"nonce", n}}.dump()}; };
  };
  // Well formed and consistent in itself, but made for another fingerprint. It has to fail because
  // the commitment also covers the certificate.
  const PairSecret elsewhere = new_pair_secret(std::string(64, 'e'));
  const struct {
    const char* what;
    std::optional<std::string> commit;  // none: a peer that makes no commitment
    Answer reveal;
    std::string error;  // "": declined there, as the script ends every offer
    bool revealed;      // whether our nonce went out
  } cases[] = {
      {"honest", bound.commit, nonce(bound.nonce), "", true},
      {"no commitment", std::nullopt, nonce(bound.nonce), "", false},
      {"its nonce chosen after seeing ours", bound.commit,
       [](const std::string& ours) {
         // A nonce derived from ours can't match a commitment made before ours was known, so the
         // send stops although the answer itself has the right form.
         return std::pair{std::string("200 OK"), Json{{"nonce", sha256_hex(ours)}}.dump()};
       },
       stopped, true},
      {"a nonce committed for another certificate", elsewhere.commit, nonce(elsewhere.nonce), stopped, true},
      {"our nonce refused", bound.commit,
       [](const std::string&) {
         return std::pair{std::string("409 Conflict"), std::string(R"({"error":"no"})")};
       },
       stopped, true},
      {"a commitment of another form", std::string("not hex"), nonce(bound.nonce), stopped, false},
  };
  for (const auto& c : cases) {
    ManualClock clock;
    Scripted peer;
    std::string ours;
    peer.answer = [&](const LoopbackRequest& r) -> std::pair<std::string, std::string> {
      if (r.target == "/share/offer") {
        // Our nonce must not travel with the offer: at that point the peer hasn't committed to
        // anything yet.
        EXPECT_FALSE(Json::parse(r.body).contains("nonce")) << c.what;
        Json reply{{"id", "o1"}};
        if (c.commit) reply["commit"] = *c.commit;
        return {"200 OK", reply.dump()};
      }
      if (r.target == "/share/offer/o1/reveal") {
        // Kept so that the honest case can work out the expected code from the nonce the sender
        // really used, which is new for each send.
        ours = Json::parse(r.body)["nonce"];
        return c.reveal(ours);
      }
      if (r.method == "GET") return {"200 OK", R"({"status":"declined"})"};
      return {"200 OK", R"({"ok":true})"};
    };
    // The relay ends TLS with the test's identity and passes the requests on to the scripted
    // peer's plain port. The sender therefore sees a pinned TLS device while the script still
    // writes every answer.
    auto relay = TlsRelay::start(TlsRelayOptions{.cert_der = identity.cert_der,
                                                 .key_der = identity.key_der,
                                                 .target_port = static_cast<std::uint16_t>(peer.server.port())},
                                 std::make_shared<RelayPeers>());
    ASSERT_TRUE(relay) << relay.error();
    auto id =
        send(a, peer_at(peer.addr(), TlsAdvert{"127.0.0.1:" + std::to_string((*relay)->port()), identity.fingerprint}),
             picks(), inline_deps(&clock));
    auto t = transfer(a, id);
    // Checked for each case: a missing or malformed commitment must keep our nonce at home, while
    // the other cases find the fault only after the reveal.
    EXPECT_EQ(peer.asked("POST /share/offer/o1/reveal"), c.revealed) << c.what;
    // Without an error the exchange let the send go on, and it ends with the script's declined.
    // The case without a commitment gets this far too, but shows no code.
    if (c.error.empty()) {
      EXPECT_EQ(t.status, TransferState::Declined) << c.what << ": " << t.error;
    } else {
      EXPECT_EQ(t.error, c.error) << c.what;
      EXPECT_TRUE(peer.asked("POST /share/offer/o1/cancel")) << c.what;
    }
    // The expected code takes both fingerprints and both nonces, ours first. In all other cases
    // there must be no code, since one that is shown invites people to compare and trust it.
    if (std::string(c.what) == "honest")
      EXPECT_EQ(t.code, pair_code(*a.ctx().device.fp, identity.fingerprint, ours, bound.nonce));
    else
      EXPECT_FALSE(t.code) << c.what;
  }
}

TEST_F(ShareSender, WaitsThreeMinutesAndStopsWhenCancelled) {
  Node a("a1b2c3d4e5f60718");
  ManualClock clock;
  Scripted peer;
  peer.answer = [](const LoopbackRequest& r) -> std::pair<std::string, std::string> {
    if (r.target == "/share/offer") return {"200 OK", R"({"id":"o1"})"};
    if (r.method == "GET") return {"200 OK", R"({"status":"pending"})"};
    return {"200 OK", R"({"ok":true})"};
  };
  // The whole wait runs inside this call, on the manual clock, so three minutes of polling take no
  // such time in reality.
  auto id = send(a, peer_at(peer.addr()), picks(), inline_deps(&clock));
  auto t = transfer(a, id);
  EXPECT_EQ(t.error, "Lap didn't accept in time. Ask them to open Share, then send again.");
  EXPECT_TRUE(peer.asked("POST /share/offer/o1/cancel"));
  EXPECT_EQ(peer.server.asked().size(), 1u + 181u + 1u);  // the offer, a poll a second past 180 s, the cancel

  // Cancelled here while the peer hasn't answered: the peer is told.
  Scripted waiting;
  // Filled in with the id after share_send returns and read by the script while the job runs,
  // hence the reference and the delayed job below.
  std::string cancelling;
  waiting.answer = [&](const LoopbackRequest& r) -> std::pair<std::string, std::string> {
    if (r.target == "/share/offer") return {"200 OK", R"({"id":"o2"})"};
    if (r.method == "GET") {
      // Cancels from within the peer's own answer, then still reports pending. The cancelled state
      // can thus come only from this side.
      cancel_share_id(a.ctx(), cancelling);
      return {"200 OK", R"({"status":"pending"})"};
    }
    return {"200 OK", R"({"ok":true})"};
  };
  SendDeps deps = inline_deps(&clock);
  std::function<void()> later;
  // Holds the job back. Run inline, it would poll before share_send had returned the id, and the
  // script would cancel an empty one.
  deps.spawn = [&](std::function<void()> job) { later = std::move(job); };
  {
    std::lock_guard hold(a.ctx().peers.lock);
    a.ctx().peers.entries["b1b2c3d4e5f60729"] = peer_at(waiting.addr());
  }
  cancelling = *share_send(a.running.context, "b1b2c3d4e5f60729", picks(), deps);
  later();
  EXPECT_EQ(transfer(a, cancelling).status, TransferState::Cancelled);
  EXPECT_TRUE(waiting.asked("POST /share/offer/o2/cancel"));
}

TEST_F(ShareSender, FailingItemStopsTheRest) {
  Node a("a1b2c3d4e5f60718");
  ManualClock clock;
  Scripted peer;
  peer.answer = [](const LoopbackRequest& r) -> std::pair<std::string, std::string> {
    if (r.target == "/share/offer") return {"200 OK", R"({"id":"o1"})"};
    // Leaves out skipped, which then reads as an empty list, so all five items are to be sent.
    if (r.method == "GET") return {"200 OK", R"({"status":"accepted"})"};
    // Upload targets end in the item's index, counted from 0, so this fails the third item.
    if (r.target == "/share/upload/o1/2") return {"500 Internal Server Error", R"({"error":"disk"})"};
    return {"200 OK", R"({"ok":true,"skipped":false})"};
  };
  std::vector<SendItem> five;
  for (int i = 0; i < 5; ++i) {
    write_file(files.path() / ("c" + std::to_string(i) + ".cbz"), "abc");
    five.push_back({(files.path() / ("c" + std::to_string(i) + ".cbz")).string(), "S", "chapter",
                    "c" + std::to_string(i) + ".cbz", "", 3});
  }
  auto t = transfer(a, send(a, peer_at(peer.addr()), five, inline_deps(&clock)));
  EXPECT_EQ(t.status, TransferState::Failed);
  // Items 0 and 1 went through before item 2 failed. The current item stays named, so the user can
  // see where it stopped, and item 3 is never tried.
  EXPECT_EQ(t.done, 2u);
  EXPECT_EQ(t.current, "c2.cbz");
  EXPECT_FALSE(peer.asked("PUT /share/upload/o1/3"));
}

TEST_F(ShareSender, PullDevicesGetAnOutboxEntry) {
  Node a("a1b2c3d4e5f60718");
  auto id = send(a, peer_at("", std::nullopt, true), picks(), inline_deps());
  // The job has ended, yet the transfer waits: for a pull device the sender only prepares the
  // items and leaves an entry for it to fetch.
  EXPECT_EQ(transfer(a, id).status, TransferState::Waiting);
  const auto e = a.ctx().ledger.outbox_entry(id).value();
  EXPECT_EQ(e.status, OfferState::Pending);
  EXPECT_EQ(e.target_ip, "127.0.0.2");
  ASSERT_TRUE(e.staging);
  EXPECT_TRUE(fs::exists(*e.staging));  // kept until the pull device is done
  // The entry's items carry the archive's name for the chapter, as the offers to other peers do.
  EXPECT_EQ(e.items[1].name, "Ch 5.cbz");
  EXPECT_FALSE(e.target_fp);  // never seen with a certificate: its address serves

  // A pull device trusted by a certificate, or first seen proving one, is served only to that proof.
  const std::string cert(64, 'c'), first(64, 'f');
  {
    std::lock_guard hold(a.ctx().trusted_lock);
    a.ctx().trusted["b1b2c3d4e5f60729"] = cert;
  }
  // The fingerprint is fixed when the entry is made, so each check sends anew and looks at the new
  // entry.
  EXPECT_EQ(a.ctx().ledger.outbox_entry(send(a, peer_at("", std::nullopt, true), picks(), inline_deps()))->target_fp,
            cert);
  {
    std::lock_guard hold(a.ctx().trusted_lock);
    // The trusted certificate is taken away first, so that the pin set next is the only place the
    // fingerprint can come from.
    a.ctx().trusted.clear();
  }
  {
    std::lock_guard hold(a.ctx().peers.lock);
    a.ctx().peers.pins["b1b2c3d4e5f60729"] = PeerPin{first, "127.0.0.2", 1};
  }
  EXPECT_EQ(a.ctx().ledger.outbox_entry(send(a, peer_at("", std::nullopt, true), picks(), inline_deps()))->target_fp,
            first);
}

TEST_F(ShareSender, RequestsRefusedBeforeAnyWork) {
  Node a("a1b2c3d4e5f60718");
  {
    std::lock_guard hold(a.ctx().peers.lock);
    // The address is never contacted: the rows for this peer are refused for their items before a
    // connection would be tried.
    a.ctx().peers.entries["b1b2c3d4e5f60729"] = peer_at("127.0.0.1:9");
  }
  // One more than the limit, by repeating a single pick. The limit itself, 2000 by the message
  // below, is the largest number allowed.
  std::vector<SendItem> many(kSendItemLimit + 1, picks()[0]);
  const struct {
    std::string peer;
    std::vector<SendItem> items;
    std::string error;
  } cases[] = {
      {"nobody", picks(), "That device is no longer on this network. Check that Share is on there, then try again."},
      {"b1b2c3d4e5f60729", {}, "Pick at least one volume or chapter."},
      {"b1b2c3d4e5f60729", many, "Send at most 2000 items at a time."},
  };
  for (const auto& c : cases) {
    auto id = share_send(a.running.context, c.peer, c.items, inline_deps());
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error(), c.error);
  }
  // A refusal leaves no trace: no transfer was announced, so nothing appears in the list that
  // would then have to be cleared.
  EXPECT_TRUE(a.named("share:transfer").empty());
}

}  // namespace
}  // namespace pln
