// A kind's stop: its command sets the session's flag from any thread, and the kind's next job starts with
// it cleared; a host that manages no flag of the kind runs its jobs without one.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/app.hpp"
#include "jobs/stop.hpp"

namespace pln {
namespace {

struct Quiet : Emitter {
  void emit(std::string_view, const Json&) override {}
};

using TestStop = JobStop<struct TestJob>;

TEST(JobStop, TheStopCommandSetsTheFlagAndTheNextJobClearsIt) {
  Quiet emitter;
  App app(emitter, {});
  app.manage<TestStop>("TestStop");
  add_stop_command<TestStop>(app.commands(), "test_job_stop");
  StopFlag* flag = begin_job<TestStop>(app);
  ASSERT_NE(flag, nullptr);
  EXPECT_FALSE(flag->requested());
  bool answered = false;
  invoke(app, "test_job_stop", Json::object(), Resolver([&](bool ok, const Json& v) { answered = ok && v.is_null(); }));
  EXPECT_TRUE(answered);  // a sync command answers on the calling thread
  EXPECT_TRUE(flag->requested());
  EXPECT_EQ(begin_job<TestStop>(app), flag);
  EXPECT_FALSE(flag->requested());

  App bare(emitter, {});
  EXPECT_EQ(begin_job<TestStop>(bare), nullptr);
}

}  // namespace
}  // namespace pln
