#include <gtest/gtest.h>

#include "platform/testing/fake_logind.hpp"
#include "shell/keep_awake.hpp"
#include "core/testing/log_capture.hpp"

namespace pln {
namespace {

using namespace std::chrono_literals;

TEST(KeepAwake, HoldsOneInhibitorWhileOn) {
  testing::FakeBus bus(testing::BusKind::System);
  auto logind = testing::fake_logind(bus);

  set_keep_awake(false);  // nothing running: nothing happens
  set_keep_awake(true);
  set_keep_awake(true);  // already on: no second thread
  ASSERT_EQ(logind.wait_calls(1, 5s).size(), 1u);
  EXPECT_EQ(logind.calls()[0].args, "('sleep', 'Pagelin', 'Pagelin is running long work', 'block')");
  EXPECT_EQ(logind.wait_released(1, 0ms), 0u);
  set_keep_awake(false);
  EXPECT_EQ(logind.wait_released(1, 5s), 1u);
  EXPECT_EQ(logind.calls().size(), 1u);

  // The cycle repeats.
  set_keep_awake(true);
  ASSERT_EQ(logind.wait_calls(2, 5s).size(), 2u);
  set_keep_awake(false);
  EXPECT_EQ(logind.wait_released(2, 5s), 2u);
}

TEST(KeepAwake, AMissingLoginManagerIsLoggedNotFatal) {
  LogCapture log("app_lib::keep_awake");
  testing::FakeBus bus(testing::BusKind::System);  // nobody serves logind on it
  set_keep_awake(true);
  EXPECT_TRUE(log.wait_for("keep awake: could not keep the system awake: "));
  set_keep_awake(false);

  testing::ScopedEnv no_bus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/pagelin-bus");
  set_keep_awake(true);
  EXPECT_TRUE(log.wait_for("No system bus"));
  set_keep_awake(false);
}

}  // namespace
}  // namespace pln
