#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/app.hpp"
#include "core/testing/log_capture.hpp"
#include "platform/testing/fake_ipc_server.hpp"
#include "platform/testing/scoped_env.hpp"
#include "shell/discord.hpp"
#include "shell/startup.hpp"

namespace pln {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::int64_t ms(const Clock& clock) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock.steady().time_since_epoch()).count();
}

// ---- frames -------------------------------------------------------------------------------------

class MemoryStream final : public IpcStream {
 public:
  std::string in, out;
  std::size_t pos = 0;
  Status write_all(std::string_view bytes) override {
    out += bytes;
    return {};
  }
  Status read_exact(std::span<char> into) override {
    if (in.size() - pos < into.size()) return fail("the pipe was closed");
    std::copy_n(in.data() + pos, into.size(), into.data());
    pos += into.size();
    return {};
  }
};

std::string header(std::uint32_t opcode, std::uint32_t length) {
  std::string h(8, '\0');
  for (int i = 0; i < 4; ++i) {
    h[i] = static_cast<char>(opcode >> (8 * i));
    h[4 + i] = static_cast<char>(length >> (8 * i));
  }
  return h;
}

TEST(PresenceFrames, AreLittleEndianHeaderAndJson) {
  MemoryStream s;
  ASSERT_TRUE(write_frame(s, kOpHandshake, Json{{"v", 1}, {"client_id", "42"}}));
  EXPECT_EQ(s.out, header(0, 24) + R"({"v":1,"client_id":"42"})");
  s.in = header(1, 300) + std::string(300, ' ');
  s.in.replace(8, 7, "[1,2,3]");
  auto f = read_frame(s);
  ASSERT_TRUE(f) << f.error();
  EXPECT_EQ(f->opcode, 1u);
  EXPECT_EQ(f->payload, Json::parse("[1,2,3]"));
}

TEST(PresenceFrames, BadPayloadsAndLengths) {
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<std::string> error;  // none: a frame
    std::size_t consumed;
  };
  const std::string mib(1 << 20, ' ');
  const Case cases[] = {
      {"not JSON reads as null", header(1, 5) + "{oops", std::nullopt, 13},
      {"exactly 1 MiB", header(1, 1 << 20) + mib, std::nullopt, 8 + mib.size()},
      {"one byte over is refused unread", header(1, (1 << 20) + 1) + mib + " ", "oversized frame from Discord", 8},
      {"2 MiB", header(1, 2 << 20), "oversized frame from Discord", 8},
      {"cut short", header(1, 10) + "abc", "the pipe was closed", 8},
      {"no header", "abc", "the pipe was closed", 0},
  };
  for (const auto& c : cases) {
    MemoryStream s;
    s.in = c.bytes;
    auto f = read_frame(s);
    EXPECT_EQ(s.pos, c.consumed) << c.what;
    if (c.error) {
      ASSERT_FALSE(f) << c.what;
      EXPECT_EQ(f.error(), *c.error) << c.what;
    } else {
      ASSERT_TRUE(f) << c.what;
      EXPECT_TRUE(f->payload.is_null()) << c.what;
    }
  }
}

TEST(PresenceFrames, ActivitiesCompareAsValues) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {R"({"a":1,"b":{"c":[1,2]}})", R"({"b":{"c":[1,2]},"a":1})", true},
      {R"({"a":1})", R"({"a":1,"b":null})", false},
      {R"([1,2])", R"([2,1])", false},
      {R"(1)", R"(1.0)", false},
      {R"(-1)", R"(-1)", true},
      {R"("x")", R"("x")", true},
      {R"(null)", R"(null)", true},
      {R"(null)", R"({})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(same_json(Json::parse(c.a), Json::parse(c.b)), c.same) << c.a << " vs " << c.b;
}

// ---- the presence loop against a fake client ----------------------------------------------------

enum class Answer { Ok, Error, Close, HangUp, Oversized, Silent };

// Plays the Discord client on one socket: records what arrives (with the clock's time) and answers.
class FakeDiscord {
 public:
  struct Seen {
    std::uint32_t opcode;
    Json payload;
    std::int64_t at;
  };

  FakeDiscord(const fs::path& runtime_dir, const Clock& clock, unsigned index = 0)
      : clock_(clock),
        server_(runtime_dir / ("discord-ipc-" + std::to_string(index)), [this](IpcStream& s) { serve(s); }) {}

  std::atomic<Answer> handshake{Answer::Ok};
  std::atomic<Answer> activity{Answer::Ok};

  std::vector<Seen> activities() const {
    std::lock_guard l(mutex_);
    std::vector<Seen> out;
    for (auto& s : seen_)
      if (s.opcode == kOpFrame) out.push_back(s);
    return out;
  }
  std::vector<Seen> seen() const {
    std::lock_guard l(mutex_);
    return seen_;
  }
  int connections() const { return server_.connections(); }

 private:
  void serve(IpcStream& s) {
    for (;;) {
      auto f = read_frame(s);
      if (!f) return;
      {
        std::lock_guard l(mutex_);
        seen_.push_back({f->opcode, f->payload, ms(clock_)});
      }
      bool hello = f->opcode == kOpHandshake;
      switch (hello ? handshake.load() : activity.load()) {
        case Answer::Ok:
          write_frame(s, kOpFrame,
                      hello ? Json{{"cmd", "DISPATCH"}, {"evt", "READY"}}
                            : Json{{"cmd", "SET_ACTIVITY"}, {"nonce", f->payload.value("nonce", "")}});
          break;
        case Answer::Error:
          write_frame(s, kOpFrame, Json{{"evt", "ERROR"}, {"data", {{"code", 4000}, {"message", "bad"}}}});
          break;
        case Answer::Close: write_frame(s, kOpClose, Json{{"code", 4000}, {"message", "bye"}}); return;
        case Answer::HangUp: return;
        case Answer::Oversized: s.write_all(header(kOpFrame, 2 << 20)); break;
        case Answer::Silent: break;
      }
    }
  }

  const Clock& clock_;
  mutable std::mutex mutex_;
  std::vector<Seen> seen_;
  testing::FakeIpcServer server_;  // last: stops before the rest goes
};

class CountingConnector final : public IpcConnector {
 public:
  struct Open {
    unsigned index;
    std::int64_t at;
    bool ok;
  };
  CountingConnector(std::unique_ptr<IpcConnector> inner, const Clock& clock)
      : inner_(std::move(inner)), clock_(clock) {}
  Result<std::unique_ptr<IpcStream>> open(unsigned index) override {
    auto r = inner_->open(index);
    opens.push_back({index, ms(clock_), bool(r)});
    return r;
  }
  std::vector<std::int64_t> successes() const {
    std::vector<std::int64_t> out;
    for (auto& o : opens)
      if (o.ok) out.push_back(o.at);
    return out;
  }
  std::vector<Open> opens;

 private:
  std::unique_ptr<IpcConnector> inner_;
  const Clock& clock_;
};

// Runs the presence thread's loop on a manual clock: a value is handed over at the current time, and
// each wait ends at the deadline taken when it began.
class Sim {
 public:
  explicit Sim(std::chrono::milliseconds io_timeout = 2s)
      : connector(discord_ipc_connector(io_timeout, dir.path()), clock),
        loop(connector, clock, connected, "1234567890123456789", 4242) {
    start = ms(clock);
    wake = loop.deadline();
  }
  void set(Json v) {
    loop.on_value(std::move(v));
    wake = loop.deadline();
  }
  // Moves to `t` ms after the start, running every wait that ends by then.
  void run_to(std::int64_t t) {
    auto end = std::chrono::steady_clock::time_point{} + std::chrono::milliseconds(start + t);
    while (wake <= end) {
      clock.advance(std::chrono::duration_cast<std::chrono::milliseconds>(wake - clock.steady()));
      loop.on_timeout();
      wake = loop.deadline();
    }
    clock.advance(std::chrono::duration_cast<std::chrono::milliseconds>(end - clock.steady()));
  }
  std::int64_t at(std::int64_t clock_ms) const { return clock_ms - start; }
  std::vector<std::int64_t> connected_at() const {
    std::vector<std::int64_t> out;
    for (auto t : connector.successes()) out.push_back(at(t));
    return out;
  }

  testing::TempDir dir;
  ManualClock clock;
  CountingConnector connector;
  std::atomic<bool> connected{false};
  PresenceLoop loop;
  std::chrono::steady_clock::time_point wake;
  std::int64_t start = 0;
};

const Json kReading = Json::parse(R"({"details":"Reading One Piece","state":"Chapter 1"})");
const Json kBrowsing = Json::parse(R"({"details":"Browsing the library"})");
const Json kOther = Json::parse(R"({"details":"Organizing"})");

TEST(PresenceLoop, TenIdenticalActivitiesMakeOneSend) {
  Sim sim;
  FakeDiscord discord(sim.dir.path(), sim.clock);
  for (int i = 0; i < 10; ++i)
    sim.set(i % 2 ? kReading : Json::parse(R"({"state":"Chapter 1","details":"Reading One Piece"})"));
  sim.run_to(10'000);
  auto seen = discord.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].opcode, kOpHandshake);
  EXPECT_EQ(seen[0].payload.dump(), R"({"v":1,"client_id":"1234567890123456789"})");
  EXPECT_EQ(seen[1].opcode, kOpFrame);
  EXPECT_EQ(sim.at(seen[1].at), 50);
  EXPECT_EQ(
      seen[1].payload.dump(),
      R"({"cmd":"SET_ACTIVITY","args":{"pid":4242,"activity":{"state":"Chapter 1","details":"Reading One Piece"}},)"
      R"("nonce":"pagelin-1"})");
  EXPECT_TRUE(sim.connected);
}

TEST(PresenceLoop, ABurstWithin50msSendsOnlyTheLast) {
  Sim sim;
  FakeDiscord discord(sim.dir.path(), sim.clock);
  sim.set(kReading);
  sim.run_to(20);
  sim.set(kBrowsing);
  sim.run_to(40);
  sim.set(kOther);
  sim.run_to(5'000);
  auto sent = discord.activities();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].payload["args"]["activity"], kOther);
  EXPECT_EQ(sim.at(sent[0].at), 90);
}

TEST(PresenceLoop, SendsAreFourSecondsApartAndRepeatEveryMinute) {
  Sim sim;
  FakeDiscord discord(sim.dir.path(), sim.clock);
  sim.set(kReading);
  sim.run_to(1'050);  // sent at 50
  sim.set(kBrowsing);
  sim.run_to(4'049);
  EXPECT_EQ(discord.activities().size(), 1u);
  sim.run_to(4'050);
  ASSERT_EQ(discord.activities().size(), 2u);
  // Idle: the same activity again a minute after the last send.
  sim.run_to(64'049);
  EXPECT_EQ(discord.activities().size(), 2u);
  sim.run_to(64'050);
  auto sent = discord.activities();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2].payload["args"]["activity"], kBrowsing);
  EXPECT_EQ(sent[2].payload["nonce"], "pagelin-3");
  EXPECT_EQ(discord.connections(), 1);
}

TEST(PresenceLoop, ClearingSendsNullOnceThenStaysQuiet) {
  Sim sim;
  FakeDiscord discord(sim.dir.path(), sim.clock);
  sim.set(kReading);
  sim.run_to(5'000);
  sim.set(nullptr);
  sim.run_to(300'000);
  auto sent = discord.activities();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sim.at(sent[1].at), 5'050);
  EXPECT_TRUE(sent[1].payload["args"].contains("activity"));
  EXPECT_TRUE(sent[1].payload["args"]["activity"].is_null());
}

TEST(PresenceLoop, WithoutAClientOneSweepThenEvery15Seconds) {
  Sim sim;
  sim.set(kReading);
  sim.run_to(15'049);
  ASSERT_EQ(sim.connector.opens.size(), 10u);
  for (unsigned i = 0; i < 10; ++i) {
    EXPECT_EQ(sim.connector.opens[i].index, i);
    EXPECT_EQ(sim.at(sim.connector.opens[i].at), 50);
  }
  sim.run_to(15'050);
  EXPECT_EQ(sim.connector.opens.size(), 20u);
  // Clearing stops the attempts.
  sim.set(nullptr);
  sim.run_to(200'000);
  EXPECT_EQ(sim.connector.opens.size(), 20u);
  EXPECT_FALSE(sim.connected);

  // A client that appears later, on another number, is found by the next attempt.
  FakeDiscord discord(sim.dir.path(), sim.clock, 7);
  sim.set(kBrowsing);
  sim.run_to(200'050);
  EXPECT_EQ(sim.connected_at(), std::vector<std::int64_t>{200'050});
  EXPECT_EQ(discord.activities().size(), 1u);
}

TEST(PresenceLoop, ALostConnectionIsRetriedTwoSecondsLater) {
  for (Answer answer : {Answer::Close, Answer::HangUp, Answer::Oversized, Answer::Silent}) {
    SCOPED_TRACE(static_cast<int>(answer));
    Sim sim(200ms);  // a silent client costs this much real time
    FakeDiscord discord(sim.dir.path(), sim.clock);
    sim.set(kReading);
    sim.run_to(1'050);
    EXPECT_TRUE(sim.connected);
    discord.activity = answer;
    sim.set(kBrowsing);
    sim.run_to(4'050);  // the send fails
    EXPECT_FALSE(sim.connected);
    discord.activity = Answer::Ok;
    sim.run_to(6'049);
    EXPECT_EQ(sim.connected_at(), (std::vector<std::int64_t>{50}));
    sim.run_to(6'050);
    EXPECT_EQ(sim.connected_at(), (std::vector<std::int64_t>{50, 6'050}));
    EXPECT_TRUE(sim.connected);
    auto sent = discord.activities();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].payload["args"]["activity"], kBrowsing);
    EXPECT_EQ(sent[2].payload["nonce"], "pagelin-1");  // counted afresh on every connection
  }
}

TEST(PresenceLoop, ARejectedActivityIsLoggedAndTheConnectionStays) {
  LogCapture log("app_lib::discord");
  Sim sim;
  FakeDiscord discord(sim.dir.path(), sim.clock);
  discord.activity = Answer::Error;
  sim.set(kReading);
  sim.run_to(1'050);
  EXPECT_TRUE(log.wait_for(R"(discord presence rejected: {"evt":"ERROR","data":{"code":4000,"message":"bad"}})", 0ms));
  EXPECT_TRUE(sim.connected);
  discord.activity = Answer::Ok;
  sim.set(kBrowsing);
  sim.run_to(4'050);
  auto sent = discord.activities();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].payload["nonce"], "pagelin-2");
  EXPECT_EQ(discord.connections(), 1);
}

TEST(PresenceLoop, ARefusedHandshakeIsRetriedEvery15Seconds) {
  for (Answer answer : {Answer::Close, Answer::Error, Answer::Oversized}) {
    SCOPED_TRACE(static_cast<int>(answer));
    Sim sim;
    FakeDiscord discord(sim.dir.path(), sim.clock);
    discord.handshake = answer;
    sim.set(kReading);
    sim.run_to(15'049);
    EXPECT_EQ(discord.connections(), 1);
    sim.run_to(15'050);
    EXPECT_EQ(discord.connections(), 2);
    EXPECT_TRUE(discord.activities().empty());
    EXPECT_FALSE(sim.connected);
  }
}

// ---- the commands -------------------------------------------------------------------------------

// Runs a registered handler directly (these commands are synchronous).
Result<Json> run(App& app, std::string_view name, const Json& json) {
  Args args(name, json);
  Call call{app, args};
  return app.commands().find(name)->handler(call);
}

TEST(PresenceCommands, StatusBeforeAndAfterClearing) {
  testing::TempDir runtime;  // no client here
  testing::ScopedEnv env("XDG_RUNTIME_DIR", runtime.path().string());
  NullEmitter emitter;
  App app(emitter, Folders{});
  prepare_app(app);
  auto status = run(app, "discord_presence_status", Json::object());
  ASSERT_TRUE(status);
  // Test builds carry no application id: presence says so rather than promising a connection.
  EXPECT_EQ(status->dump(), R"({"configured":false,"connected":false})");
  for (const char* args : {R"({"activity":null})", "{}"}) {
    auto set = run(app, "discord_presence_set", Json::parse(args));
    ASSERT_TRUE(set) << args;
    EXPECT_TRUE(set->is_null());
  }
  EXPECT_EQ((*run(app, "discord_presence_status", Json::object()))["connected"], false);
}

}  // namespace
}  // namespace pln
