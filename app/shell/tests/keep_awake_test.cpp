/*
 * Switches keep-awake on and off against a fake login manager and counts the inhibitors taken and
 * released. The switch answers true even with no login manager or no bus at all, so the outcome is
 * read elsewhere: from the calls the fake recorded, the releases it saw and the log. Those appear
 * some time after the switch returns, which is why the tests wait with a time limit. The on or off
 * state lives in the app between calls.
 */
#include <gtest/gtest.h>

#include "core/app.hpp"
#include "core/testing/log_capture.hpp"
#include "platform/testing/fake_logind.hpp"
#include "shell/keep_awake.hpp"

namespace pln {
namespace {

using namespace std::chrono_literals;

class KeepAwakeTest : public ::testing::Test {
 protected:
  KeepAwakeTest() : app(emitter, Folders{}) { app.manage<KeepAwake>("KeepAwake"); }
  NullEmitter emitter;
  App app;
};

TEST_F(KeepAwakeTest, HoldsOneInhibitorWhileOn) {
  testing::FakeBus bus(testing::BusKind::System);
  auto logind = testing::fake_logind(bus);

  ASSERT_TRUE(set_keep_awake(app, false));  // nothing running: nothing happens
  ASSERT_TRUE(set_keep_awake(app, true));
  ASSERT_TRUE(set_keep_awake(app, true));  // already on: no second thread
  // Stops the test here if no call came, because calls()[0] is read next.
  ASSERT_EQ(logind.wait_calls(1, 5s).size(), 1u);
  EXPECT_EQ(logind.calls()[0].args, "('sleep', 'Pagelin', 'Pagelin is running long work', 'block')");
  // A zero wait reads the count at once: the inhibitor must still be held.
  EXPECT_EQ(logind.wait_released(1, 0ms), 0u);
  ASSERT_TRUE(set_keep_awake(app, false));
  EXPECT_EQ(logind.wait_released(1, 5s), 1u);
  EXPECT_EQ(logind.calls().size(), 1u);

  // The cycle repeats.
  ASSERT_TRUE(set_keep_awake(app, true));
  ASSERT_EQ(logind.wait_calls(2, 5s).size(), 2u);
  ASSERT_TRUE(set_keep_awake(app, false));
  EXPECT_EQ(logind.wait_released(2, 5s), 2u);
}

TEST_F(KeepAwakeTest, AMissingLoginManagerIsLoggedNotFatal) {
  LogCapture log("app_lib::keep_awake");
  testing::FakeBus bus(testing::BusKind::System);  // nobody serves logind on it
  ASSERT_TRUE(set_keep_awake(app, true));
  EXPECT_TRUE(log.wait_for("keep awake: could not keep the system awake: "));
  ASSERT_TRUE(set_keep_awake(app, false));

  testing::ScopedEnv no_bus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/pagelin-bus");
  ASSERT_TRUE(set_keep_awake(app, true));
  EXPECT_TRUE(log.wait_for("No system bus"));
  ASSERT_TRUE(set_keep_awake(app, false));
}

}  // namespace
}  // namespace pln
