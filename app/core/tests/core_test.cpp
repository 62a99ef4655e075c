#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "core/app.hpp"
#include "core/foreground.hpp"

namespace pln {
namespace {

struct Outcome {
  bool ok = false;
  Json value;
};

// Runs one invocation and waits for its single answer.
Outcome call(App& app, std::string_view name, const Json& args) {
  std::mutex m;
  std::condition_variable cv;
  std::optional<Outcome> out;
  invoke(app, name, args, Resolver([&](bool ok, const Json& v) {
           std::lock_guard l(m);
           out = Outcome{ok, v};
           cv.notify_all();
         }));
  std::unique_lock l(m);
  cv.wait(l, [&] { return out.has_value(); });
  return *out;
}

class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest() : app(emitter, Folders{}) {
    app.commands().add("reader_page", Shape::Async, [](Call& c) -> Result<Json> {
      auto path = TRY(c.args.string("path"));
      auto chapter = TRY(c.args.u64("chapterIndex"));
      return Json{{"path", path}, {"chapter", chapter}};
    });
    app.commands().add("set_close_to_tray", Shape::Sync, [](Call& c) -> Result<Json> {
      TRY(c.args.boolean("enabled"));
      return Json(nullptr);
    });
    app.commands().add("thrower", Shape::Sync, [](Call&) -> Result<Json> { throw std::runtime_error("boom"); });
    app.commands().add("async_thrower", Shape::Async, [](Call&) -> Result<Json> { throw 42; });
    app.commands().add_pending("open_file_target", Shape::Async,
                               {{"file", Kind::String}, {"seriesPath", Kind::String, true}});
  }
  RecordingEmitter emitter;
  App app;
};

TEST_F(DispatcherTest, UnknownNamesAreNotFound) {
  for (const std::string& name : std::vector<std::string>{"cpu_coun", "thrower_", "reader", "READER_PAGE",
                                                          "reader_page ", std::string(31, 'a')}) {
    auto o = call(app, name, Json::object());
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.value, "Command " + name + " not found");
  }
  // Below 7 bytes nothing is looked up, even when registered.
  app.commands().add("short1", Shape::Sync, [](Call&) -> Result<Json> { return Json(1); });
  EXPECT_EQ(call(app, "short1", Json::object()).value, "Command short1 not found");
}

TEST_F(DispatcherTest, ArgumentErrorsUseTheFixedSentences) {
  const std::string prefix = "invalid args `chapterIndex` for command `reader_page`: ";
  struct Case {
    Json chapter;
    std::string detail;
  } cases[] = {
      {-1, "invalid value: integer `-1`, expected a non-negative integer"},
      {1.5, "invalid type: floating point `1.5`, expected a non-negative integer"},
      {"3", "invalid type: string \"3\", expected a non-negative integer"},
      {nullptr, "invalid type: null, expected a non-negative integer"},
  };
  for (const auto& c : cases) {
    auto o = call(app, "reader_page", Json{{"path", "/x"}, {"chapterIndex", c.chapter}});
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.value, prefix + c.detail);
  }
  auto missing = call(app, "set_close_to_tray", Json::object());
  EXPECT_EQ(missing.value,
            "invalid args `enabled` for command `set_close_to_tray`: command set_close_to_tray missing required key "
            "enabled");
  // The first failing argument in declared order is the one reported.
  auto first = call(app, "reader_page", Json{{"chapterIndex", "x"}});
  EXPECT_EQ(first.value,
            "invalid args `path` for command `reader_page`: command reader_page missing required key path");
}

TEST(ArgsRanges, NarrowIntegersRefuseWhatTheirTypeCannotHold) {
  const Json object{{"q", 256}, {"w", 4294967296ull}, {"fine", 255}, {"neg", -1}};
  const Args args("optimize_images", object);
  EXPECT_EQ(args.u8("fine"), 255);
  EXPECT_EQ(args.u32("q"), 256u);
  EXPECT_EQ(args.u8("q").error(),
            "invalid args `q` for command `optimize_images`: invalid value: integer `256`, expected u8");
  EXPECT_EQ(args.u32("w").error(),
            "invalid args `w` for command `optimize_images`: invalid value: integer `4294967296`, expected u32");
  // Out of every unsigned range: the general sentence comes first.
  EXPECT_EQ(args.u8("neg").error(),
            "invalid args `neg` for command `optimize_images`: invalid value: integer `-1`, expected a non-negative "
            "integer");
}

TEST(ArgsRanges, ASignedIdTakesNegativesButNoFractionOrValueBeyondItsRange) {
  const Json object{{"neg", -7}, {"max", 9223372036854775807ll}, {"over", 9223372036854775808ull}, {"half", 1.5}};
  const Args args("suwayomi_chapter_pages", object);
  EXPECT_EQ(args.i64("neg"), -7);
  EXPECT_EQ(args.i64("max"), 9223372036854775807ll);
  EXPECT_EQ(args.i64("over").error(),
            "invalid args `over` for command `suwayomi_chapter_pages`: invalid value: integer `9223372036854775808`, "
            "expected a signed 64-bit integer");
  EXPECT_EQ(args.i64("half").error(),
            "invalid args `half` for command `suwayomi_chapter_pages`: invalid type: floating point `1.5`, expected a "
            "signed 64-bit integer");
}

TEST_F(DispatcherTest, ExtraKeysIgnoredAndOptionalNullIsNotGiven) {
  auto o = call(app, "reader_page", Json{{"path", "/x"}, {"chapterIndex", 2}, {"extra", {1, 2}}});
  ASSERT_TRUE(o.ok);
  EXPECT_EQ(o.value.dump(), R"({"path":"/x","chapter":2})");
  for (Json args : {Json{{"file", "/a.cbz"}}, Json{{"file", "/a.cbz"}, {"seriesPath", nullptr}}}) {
    auto p = call(app, "open_file_target", args);
    EXPECT_EQ(p.value, std::string(kNotBuilt));
  }
  auto bad = call(app, "open_file_target", Json{{"file", "/a.cbz"}, {"seriesPath", 3}});
  EXPECT_EQ(bad.value,
            "invalid args `seriesPath` for command `open_file_target`: invalid type: integer `3`, expected a string");
}

TEST_F(DispatcherTest, NonObjectArgumentsReadAsMissingKeys) {
  for (Json args : {Json(nullptr), Json::array({1}), Json("x")}) {
    auto o = call(app, "set_close_to_tray", args);
    EXPECT_FALSE(o.ok);
    EXPECT_NE(o.value.get<std::string>().find("missing required key enabled"), std::string::npos);
  }
}

TEST_F(DispatcherTest, NothingResolvesWithNullAndThrowingHandlersReject) {
  auto o = call(app, "set_close_to_tray", Json{{"enabled", true}});
  EXPECT_TRUE(o.ok);
  EXPECT_TRUE(o.value.is_null());
  for (auto name : {"thrower", "async_thrower"}) {
    auto t = call(app, name, Json::object());
    EXPECT_FALSE(t.ok);
    EXPECT_TRUE(t.value.is_string());
  }
  // And the dispatcher keeps serving.
  EXPECT_TRUE(call(app, "set_close_to_tray", Json{{"enabled", false}}).ok);
}

TEST_F(DispatcherTest, HungWorkerDoesNotStarveOthers) {
  // Shared with the job, which still reads it after this test's body has returned, until App's end joins it.
  auto release = std::make_shared<std::atomic<bool>>(false);
  app.commands().add("hangs_forever", Shape::Async, [release](Call&) -> Result<Json> {
    while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return Json(nullptr);
  });
  invoke(app, "hangs_forever", Json::object(), Resolver([](bool, const Json&) {}));
  EXPECT_TRUE(call(app, "reader_page", Json{{"path", "/x"}, {"chapterIndex", 0}}).ok);
  *release = true;
}

// The exit path gives running jobs a grace period: it answers as soon as they end, and gives up on a
// job that does not end in time instead of waiting for it.
TEST(WorkerPool, WaitUntilIdleEndsWithTheJobsOrAtTheGrace) {
  WorkerPool pool(std::chrono::milliseconds(50));
  EXPECT_TRUE(pool.wait_until_idle(std::chrono::milliseconds(0)));
  std::atomic<bool> release{false};
  pool.spawn([&] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  EXPECT_FALSE(pool.wait_until_idle(std::chrono::milliseconds(100)));
  std::thread releaser([&] { release = true; });
  EXPECT_TRUE(pool.wait_until_idle(std::chrono::seconds(60)));  // woken by the job's end, not by the time
  releaser.join();
}

// A thread that ends for want of work runs the last step itself (its own heap is what it gives back); a pool
// torn down with its threads still waiting does not run it.
TEST(WorkerPool, IdleEndRunsTheLastStepOnTheEndingThread) {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::thread::id> ran;
  std::thread::id worker;
  {
    WorkerPool pool(std::chrono::milliseconds(20));
    pool.on_idle_end([&] {
      std::lock_guard l(m);
      ran.push_back(std::this_thread::get_id());
      cv.notify_all();
    });
    pool.spawn([&] {
      std::lock_guard l(m);
      worker = std::this_thread::get_id();
    });
    std::unique_lock l(m);
    cv.wait(l, [&] { return !ran.empty(); });
    EXPECT_EQ(ran, std::vector<std::thread::id>{worker});
  }
  {
    WorkerPool pool(std::chrono::seconds(600));
    pool.on_idle_end([&] { ADD_FAILURE() << "ran at teardown"; });
    pool.spawn([] {});
    EXPECT_TRUE(pool.wait_until_idle(std::chrono::seconds(60)));
  }
}

TEST(Resolver, SettlesExactlyOnceAndRejectsWhenDropped) {
  std::vector<std::pair<bool, Json>> seen;
  {
    Resolver r([&](bool ok, const Json& v) { seen.emplace_back(ok, v); });
    EXPECT_TRUE(r.resolve(1));
    EXPECT_FALSE(r.reject("late"));
    EXPECT_FALSE(r.resolve(2));
  }
  {
    Resolver dropped([&](bool ok, const Json& v) { seen.emplace_back(ok, v); });
  }
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::make_pair(true, Json(1)));
  EXPECT_FALSE(seen[1].first);
}

TEST(Managed, LockPoisonedByAThrowingHolder) {
  Managed<int> state("OPDS", 0);
  try {
    auto g = state.lock();
    **g = 5;
    throw std::runtime_error("handler died");
  } catch (const std::exception&) {
  }
  auto again = state.lock();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "OPDS state poisoned");
}

TEST(ForegroundGate, ParksWhileRequestRunsThenQuietPeriod) {
  ManualClock clock;
  ForegroundGate gate;
  // Nothing pending: returns at once.
  auto t0 = clock.steady();
  gate.yield(clock);
  EXPECT_EQ(clock.steady(), t0);

  // A request that ends keeps background work parked 3 s more.
  gate.begin_request();
  gate.end_request(clock);
  t0 = clock.steady();
  gate.yield(clock);
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(clock.steady() - t0).count();
  EXPECT_GE(waited, 3000);
  EXPECT_LT(waited, 3030 + 30);

  // Collecting files: 8 s quiet.
  gate.hold_for(8000, clock);
  t0 = clock.steady();
  gate.yield(clock);
  waited = std::chrono::duration_cast<std::chrono::milliseconds>(clock.steady() - t0).count();
  EXPECT_GE(waited, 8000);
  EXPECT_LT(waited, 8060);

  // A request that never ends: the caller gives up from 15 s on.
  gate.begin_request();
  t0 = clock.steady();
  gate.yield(clock);
  waited = std::chrono::duration_cast<std::chrono::milliseconds>(clock.steady() - t0).count();
  EXPECT_GE(waited, 15000);
  EXPECT_LT(waited, 15060);
}

// Quitting must not wait out a parked cover priming: a parked caller wakes and is told to stop.
TEST(ForegroundGate, ReleasedForExitStopsParkedWork) {
  ManualClock clock;
  ForegroundGate gate;
  gate.begin_request();
  std::atomic<bool> answer{true};
  std::thread parked([&] { answer = gate.yield(); });
  gate.release_for_exit();
  parked.join();  // woken by the release, not by the 15 s limit
  EXPECT_FALSE(answer);
  const auto t0 = clock.steady();
  EXPECT_FALSE(gate.yield(clock));
  EXPECT_EQ(clock.steady(), t0);
}

TEST(ForegroundGate, DeadlineOnlyRisesAndUnreadableClockHoldsNothing) {
  ManualClock clock;
  ForegroundGate gate;
  gate.hold_for(8000, clock);
  auto high = gate.quiet_deadline();
  gate.hold_for(10, clock);
  EXPECT_EQ(gate.quiet_deadline(), high);

  // Candidates made while the wall clock was unreadable are the bare delays: only the counter holds.
  ManualClock broken(std::nullopt);
  ForegroundGate g2;
  g2.hold_for(8000, broken);
  g2.begin_request();
  g2.end_request(broken);
  EXPECT_EQ(g2.quiet_deadline(), 8000u);
  auto t0 = clock.steady();
  g2.yield(clock);
  EXPECT_EQ(clock.steady(), t0);
}

}  // namespace
}  // namespace pln
