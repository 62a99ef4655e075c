/*
 * A fake login service on a private bus records what the sleep inhibitor asks for and when it lets
 * go, and the failure cases check that a missing service and a missing bus give different errors.
 */
#include <gtest/gtest.h>

#include "platform/sleep_inhibitor.hpp"
#include "platform/testing/fake_logind.hpp"

namespace pln {
namespace {

using namespace std::chrono_literals;

TEST(LogindInhibitor, HoldsASleepBlockUntilReleased) {
  testing::FakeBus bus(testing::BusKind::System);
  auto logind = testing::fake_logind(bus);
  auto block = logind_sleep_inhibitor()->block_sleep("Long work is running");
  ASSERT_TRUE(block) << block.error();
  auto calls = logind.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "Inhibit");
  EXPECT_EQ(calls[0].args, "('sleep', 'Pagelin', 'Long work is running', 'block')");
  // A zero wait just reads the current count, proving the block is still held. The release reaches
  // the service asynchronously, hence the five seconds allowed after the reset.
  EXPECT_EQ(logind.wait_released(1, 0ms), 0u);
  block->reset();
  EXPECT_EQ(logind.wait_released(1, 5s), 1u);
}

TEST(LogindInhibitor, MissingLogindOrBusIsAnError) {
  {
    testing::FakeBus bus(testing::BusKind::System);  // nobody serves logind on it
    auto block = logind_sleep_inhibitor()->block_sleep("x");
    ASSERT_FALSE(block);
    EXPECT_NE(block.error().find("login1"), std::string::npos) << block.error();
  }
  testing::ScopedEnv nowhere("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/pagelin-bus");
  auto block = logind_sleep_inhibitor()->block_sleep("x");
  ASSERT_FALSE(block);
  EXPECT_NE(block.error().find("No system bus"), std::string::npos) << block.error();
}

}  // namespace
}  // namespace pln
