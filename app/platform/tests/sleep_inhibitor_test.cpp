#include <gtest/gtest.h>

#include "platform/sleep_inhibitor.hpp"
#include "platform/testing/fake_logind.hpp"

namespace pln {
namespace {

using namespace std::chrono_literals;

TEST(LogindInhibitor, HoldsASleepBlockUntilReleased) {
  testing::FakeSystemBus bus;
  testing::FakeLogind logind(bus);
  auto block = logind_sleep_inhibitor().block_sleep("Long work is running");
  ASSERT_TRUE(block) << block.error();
  auto calls = logind.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (std::array<std::string, 4>{"sleep", "Pagelin", "Long work is running", "block"}));
  EXPECT_EQ(logind.wait_released(1, 0ms), 0u);
  block->reset();
  EXPECT_EQ(logind.wait_released(1, 5s), 1u);
}

TEST(LogindInhibitor, MissingLogindOrBusIsAnError) {
  {
    testing::FakeSystemBus bus;  // a bus without logind on it
    auto block = logind_sleep_inhibitor().block_sleep("x");
    ASSERT_FALSE(block);
    EXPECT_NE(block.error().find("login1"), std::string::npos) << block.error();
  }
  testing::ScopedEnv nowhere("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/pagelin-bus");
  auto block = logind_sleep_inhibitor().block_sleep("x");
  ASSERT_FALSE(block);
  EXPECT_NE(block.error().find("no system bus"), std::string::npos) << block.error();
}

}  // namespace
}  // namespace pln
